// A writer or a reader process of a reliable stream of numbered samples,
// driven through trellic.h alone, for the tests of first contact.
//
//   counted_stream_peer write DOMAIN TOPIC COUNT WAIT_MS DIR
//     waits up to WAIT_MS for a matched reader and prints "matched: STATUS";
//     when that is 0 it writes samples 1..COUNT and stays until the reader's
//     mark "taken" appears in DIR (at most WAIT_MS). Leaves the mark
//     "writer-ended" in DIR whatever happened, so that a reader stops waiting
//     for a writer that gave up.
//   counted_stream_peer read DOMAIN TOPIC COUNT WAIT_MS DIR
//     takes until it has COUNT samples, the writer ended or WAIT_MS passed,
//     leaves the mark "taken" in DIR and prints "took N" or what was wrong
//     (a sample out of order, changed or missing).
//
// The exit status is 0 only when all went as expected.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "trellic.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr std::size_t kSampleSize = 64;

// Sample n: n in the first four octets, then octets that differ between
// samples, so that a sample delivered in the wrong place or changed shows.
Bytes sample(std::uint32_t n) {
  Bytes bytes(kSampleSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(n * 13 + i * 7);
  for (int k = 0; k < 4; ++k) bytes[k] = static_cast<std::uint8_t>(n >> (8 * k));
  return bytes;
}

// What is wrong with a payload taken where sample `expected` belongs; empty
// when it is that sample.
std::string fault_in(const std::uint8_t* payload, std::uint64_t length, std::uint32_t expected) {
  if (Bytes(payload, payload + length) == sample(expected)) return "";
  if (length != kSampleSize) return "sample " + std::to_string(expected) + " has " + std::to_string(length) + " octets";
  std::uint32_t n = 0;
  for (int k = 0; k < 4; ++k) n |= std::uint32_t{payload[k]} << (8 * k);
  if (n == expected) return "sample " + std::to_string(n) + " changed";
  return "after " + std::to_string(expected - 1) + " came " + std::to_string(n);
}

void mark(const fs::path& dir, const char* name) { std::ofstream(dir / name).put('\n'); }

int write_stream(TrellicRuntime* runtime, const std::string& topic, std::uint32_t count, std::chrono::milliseconds wait,
          const fs::path& dir) {
  TrellicWriter* writer = trellic_writer_create(runtime, topic.c_str(), "Counted", 1);
  if (writer == nullptr) return std::printf("writer_create failed\n"), 1;
  const std::int32_t matched = trellic_writer_wait_for_matched(writer, 1, static_cast<std::uint64_t>(wait.count()));
  std::printf("matched: %d\n", matched);
  int status = matched == TRELLIC_OK ? 0 : 1;
  for (std::uint32_t n = 1; status == 0 && n <= count; ++n) {
    const Bytes payload = sample(n);
    if (trellic_writer_write(writer, payload.data(), payload.size()) != TRELLIC_OK) {
      std::printf("write %u failed\n", n);
      status = 1;
    }
  }
  // The runtime answers the reader's requests for repairs until it is gone.
  const auto deadline = Clock::now() + wait;
  while (status == 0 && !fs::exists(dir / "taken")) {
    if (Clock::now() >= deadline) {
      std::printf("the reader never took everything\n");
      status = 1;
    }
    std::this_thread::sleep_for(10ms);
  }
  trellic_writer_destroy(writer);
  mark(dir, "writer-ended");
  return status;
}

int read_stream(TrellicRuntime* runtime, const std::string& topic, std::uint32_t count, std::chrono::milliseconds wait,
         const fs::path& dir) {
  TrellicReader* reader = trellic_reader_create(runtime, topic.c_str(), "Counted", 1);
  if (reader == nullptr) return std::printf("reader_create failed\n"), 1;
  std::uint32_t taken = 0;
  std::string fault;
  auto take_all = [&] {
    std::uint8_t* data = nullptr;
    std::uint64_t length = 0;
    while (trellic_reader_take(reader, &data, &length) == TRELLIC_OK && data != nullptr) {
      if (fault.empty()) fault = fault_in(data, length, taken + 1);
      ++taken;
      if (length > 0) std::free(data);
      data = nullptr;
    }
  };
  const auto deadline = Clock::now() + wait;
  while (taken < count && !fs::exists(dir / "writer-ended") && Clock::now() < deadline) {
    take_all();
    std::this_thread::sleep_for(5ms);
  }
  take_all();
  mark(dir, "taken");
  trellic_reader_destroy(reader);
  if (taken != count) {
    fault += (fault.empty() ? "" : "; ") + ("took " + std::to_string(taken) + " of " + std::to_string(count));
  }
  std::printf("%s\n", fault.empty() ? ("took " + std::to_string(taken)).c_str() : fault.c_str());
  return fault.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string role = argc == 7 ? argv[1] : "";
  if (role != "write" && role != "read") {
    std::fprintf(stderr,
                 "usage: counted_stream_peer write DOMAIN TOPIC COUNT WAIT_MS DIR\n"
                 "       counted_stream_peer read DOMAIN TOPIC COUNT WAIT_MS DIR\n");
    return 2;
  }
  const auto domain = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const std::string topic = argv[3];
  const auto count = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
  const std::chrono::milliseconds wait(std::strtoull(argv[5], nullptr, 10));
  const fs::path dir = argv[6];

  TrellicRuntime* runtime = trellic_runtime_create(domain);
  if (runtime == nullptr) return std::printf("runtime_create failed\n"), 1;
  const int status = role == "write" ? write_stream(runtime, topic, count, wait, dir)
                                       : read_stream(runtime, topic, count, wait, dir);
  trellic_runtime_destroy(runtime);
  return status;
}
