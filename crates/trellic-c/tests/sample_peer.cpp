// A participant process for the two-process sample tests, driven through the
// C-callable functions only.
//
//   sample_peer publish DOMAIN TOPIC PLAN WAIT_MS DIR
//     leaves the file "writing" in DIR once its writer exists, waits for a
//     matched reader, leaves the file "streaming" in DIR, writes the plan's
//     samples, then waits until every matched reader has acknowledged them.
//   sample_peer subscribe DOMAIN TOPIC EXPECT WAIT_MS [DIR]
//     takes samples until it has what EXPECT names, takes for another 300 ms
//     to catch duplicates, and reports. With DIR it leaves the file "reading"
//     there once its reader exists; for "stream-tail" its participant starts
//     at once but its reader only 300 ms after the file "streaming" appears
//     in DIR: the reader joins in the middle of a stream.
//
// PLAN: "sizes" (payloads of 0, 100 and 102400 octets) or "stream" (numbered
// payloads of 64 octets, 5 ms apart, until a second reader has matched and
// for 100 more; the last one is marked). EXPECT: "sizes", "stream" (every
// numbered payload once, in order, up to the marked one), or "stream-tail" (a
// late joiner: an unbroken run that ends with the marked payload). Every wait
// is bounded by WAIT_MS; the exit status is 0 only when all went as expected.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "trellic/dcps/testing/runtime_probe.hpp"
#include "trellic/trellic-c/handles.hpp"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kStreamPayloadSize = 64;
// Written after the second reader matched, so that it takes part.
constexpr std::uint32_t kStreamTailLength = 100;

// Octets that differ between samples and positions, so that a reordered,
// shifted or mixed-up fragment shows.
Bytes patterned(std::size_t size, std::uint32_t seed) {
  Bytes payload(size);
  for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>(i * 31 + seed * 7 + i / 251);
  return payload;
}

std::vector<Bytes> sized_samples() { return {patterned(0, 1), patterned(100, 2), patterned(100 * 1024, 3)}; }

struct Numbered {
  std::uint32_t index = 0;
  bool last = false;
};

Bytes numbered(Numbered number) {
  Bytes payload = patterned(kStreamPayloadSize, number.index);
  for (int i = 0; i < 4; ++i) payload[i] = static_cast<std::uint8_t>(number.index >> (8 * i));
  payload[4] = number.last ? 1 : 0;
  return payload;
}

// None for a payload that numbered() never makes.
std::optional<Numbered> number_of(const Bytes& payload) {
  if (payload.size() != kStreamPayloadSize || payload[4] > 1) return std::nullopt;
  const Numbered number{
      .index = payload[0] | payload[1] << 8 | payload[2] << 16 | static_cast<std::uint32_t>(payload[3]) << 24,
      .last = payload[4] == 1,
  };
  if (payload != numbered(number)) return std::nullopt;
  return number;
}

// Whether every reader matched with the writer has acknowledged sample sn.
bool acknowledged(const trellic::TrellicWriter& writer, std::int64_t sn) {
  return trellic_dcps::runtime::RuntimeProbe::with_writer_slot(
             *writer.runtime, writer.entity_id,
             [sn](const trellic_dcps::runtime::UserWriterSlot& slot) {
               for (const auto& proxy : slot.writer.reader_proxies()) {
                 if (proxy.acked_sn < sn) return false;
               }
               return true;
             })
      .value_or(false);
}

int publish(trellic::TrellicRuntime* runtime, const std::string& topic, const std::string& plan,
            std::chrono::milliseconds wait, const std::filesystem::path& dir) {
  std::unique_ptr<trellic::TrellicWriter> writer(trellic_writer_create(runtime, topic.c_str(), "Sample", 1));
  if (!writer) return std::printf("writer_create failed\n"), 1;
  std::ofstream(dir / "writing").put('\n');
  const std::int32_t matched =
      trellic_writer_wait_for_matched(writer.get(), 1, static_cast<std::uint64_t>(wait.count()));
  std::printf("matched: %d\n", matched);
  if (matched != 0) return 1;
  std::ofstream(dir / "streaming").put('\n');

  std::int64_t written = 0;
  auto write = [&](const Bytes& payload) {
    if (trellic_writer_write(writer.get(), payload.data(), payload.size()) != 0) return false;
    ++written;
    return true;
  };
  if (plan == "sizes") {
    for (const Bytes& payload : sized_samples()) {
      if (!write(payload)) return std::printf("write failed\n"), 1;
    }
  } else {
    // A second matched reader is the late joiner; the stream goes on for a
    // while after it came, so that it takes part.
    const auto join_deadline = Clock::now() + wait;
    std::optional<std::uint32_t> last;
    for (std::uint32_t index = 0; !last || index <= *last; ++index) {
      if (!last && trellic_writer_wait_for_matched(writer.get(), 2, 0) == 0) last = index + kStreamTailLength;
      if (!last && Clock::now() >= join_deadline) return std::printf("no second reader\n"), 1;
      if (!write(numbered({index, last == index}))) return std::printf("write failed\n"), 1;
      std::this_thread::sleep_for(5ms);
    }
  }
  const auto deadline = Clock::now() + wait;
  while (!acknowledged(*writer, written)) {
    if (Clock::now() >= deadline) return std::printf("not acknowledged\n"), 1;
    std::this_thread::sleep_for(10ms);
  }
  std::printf("acknowledged\n");
  return 0;
}

// Checks what a subscriber took against what it expected; the empty text when
// all is well.
std::string verdict(const std::vector<Bytes>& taken, const std::string& expect) {
  if (expect == "sizes") {
    const std::vector<Bytes> wanted = sized_samples();
    if (taken.size() != wanted.size()) return "took " + std::to_string(taken.size()) + " samples";
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      if (taken[i] != wanted[i]) return "sample " + std::to_string(i) + " differs";
    }
    return "";
  }
  if (taken.empty()) return "took nothing";
  std::optional<Numbered> previous;
  for (const Bytes& payload : taken) {
    const auto number = number_of(payload);
    if (!number) return "a payload that was never written";
    if (previous && previous->last) return "more after the last";
    if (previous ? number->index != previous->index + 1 : expect == "stream" && number->index != 0) {
      return "after " + (previous ? std::to_string(previous->index) : std::string("the start")) + " came " +
             std::to_string(number->index);
    }
    previous = number;
  }
  if (!previous->last) return "ended at " + std::to_string(previous->index);
  return "";
}

bool complete(const std::vector<Bytes>& taken, const std::string& expect) {
  if (expect == "sizes") return taken.size() >= sized_samples().size();
  if (taken.empty()) return false;
  const auto number = number_of(taken.back());
  return number && number->last;
}

// Whether the file appeared within the wait.
bool wait_for_file(const std::filesystem::path& file, std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  while (!std::filesystem::exists(file)) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

int subscribe(trellic::TrellicRuntime* runtime, const std::string& topic, const std::string& expect,
              std::chrono::milliseconds wait, const std::optional<std::filesystem::path>& dir) {
  if (expect == "stream-tail") {
    if (!dir || !wait_for_file(*dir / "streaming", wait)) return std::printf("no stream\n"), 1;
    std::this_thread::sleep_for(300ms);
  }
  trellic::TrellicReader* reader = trellic_reader_create(runtime, topic.c_str(), "Sample", 1);
  if (reader == nullptr) return std::printf("reader_create failed\n"), 1;
  if (dir) std::ofstream(*dir / "reading").put('\n');
  std::vector<Bytes> taken;
  auto take_all = [&] {
    while (true) {
      std::uint8_t* data = nullptr;
      std::uint64_t length = 0;
      if (trellic_reader_take(reader, &data, &length) != 0 || data == nullptr) return;
      taken.emplace_back(data, data + length);
      if (length > 0) std::free(data);
    }
  };
  const auto deadline = Clock::now() + wait;
  while (!complete(taken, expect) && Clock::now() < deadline) {
    take_all();
    std::this_thread::sleep_for(5ms);
  }
  const auto grace_end = Clock::now() + 300ms;
  while (Clock::now() < grace_end) {
    take_all();
    std::this_thread::sleep_for(5ms);
  }
  trellic_reader_destroy(reader);
  const std::string problem = verdict(taken, expect);
  std::printf("%s\n", problem.empty() ? "ok" : problem.c_str());
  return problem.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string role = argc > 1 ? argv[1] : "";
  if (!((role == "publish" && argc == 7) || (role == "subscribe" && (argc == 6 || argc == 7)))) {
    std::fprintf(stderr,
                 "usage: sample_peer publish DOMAIN TOPIC PLAN WAIT_MS DIR\n"
                 "       sample_peer subscribe DOMAIN TOPIC EXPECT WAIT_MS [DIR]\n");
    return 2;
  }
  const auto domain = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 10));
  const std::string topic = argv[3];
  const std::string plan = argv[4];
  const std::chrono::milliseconds wait(std::strtoull(argv[5], nullptr, 10));

  trellic::TrellicRuntime* runtime = trellic_runtime_create(domain);
  if (runtime == nullptr) return std::printf("runtime_create failed\n"), 1;
  std::optional<std::filesystem::path> dir;
  if (argc == 7) dir = argv[6];
  const int status =
      role == "publish" ? publish(runtime, topic, plan, wait, *dir) : subscribe(runtime, topic, plan, wait, dir);
  trellic_runtime_destroy(runtime);
  return status;
}
