#include "bench/interop/perf_endpoints.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "crates/foundation/src/endian.hpp"
#include "crates/foundation/src/spinning_mutex.hpp"

namespace trellic_bench {

namespace {

constexpr const char* kTypeName = "BenchSample";
// How long a waiting taker sleeps between looks when nothing is there, and
// how long a spinning one spins first.
constexpr auto kIdlePause = std::chrono::microseconds(100);
constexpr auto kLongestSpin = std::chrono::milliseconds(1);
// A spinning taker reads the clock once per this many looks.
constexpr std::uint32_t kLooksPerClockRead = 64;

}  // namespace

std::vector<std::uint8_t> make_sample(std::uint64_t seq, std::size_t size) {
  std::vector<std::uint8_t> sample(std::max(size, kHeaderBytes), 0x5A);
  store_sequence(sample, seq);
  return sample;
}

void store_sequence(std::span<std::uint8_t> sample, std::uint64_t seq) {
  trellic_foundation::endian::store<std::uint64_t>(sample.data(), seq, true);
}

std::optional<std::uint64_t> sequence_of(std::span<const std::uint8_t> sample) {
  if (sample.size() < kHeaderBytes) return std::nullopt;
  return trellic_foundation::endian::load<std::uint64_t>(sample.data(), true);
}

Participant::Participant() : runtime_(trellic_runtime_create(0)) {}

Participant::~Participant() {
  for (auto* writer : writers_) trellic_writer_destroy(writer);
  for (auto* reader : readers_) trellic_reader_destroy(reader);
  trellic_runtime_destroy(runtime_);
}

TrellicWriter* Participant::writer(const char* topic) {
  auto* writer = trellic_writer_create(runtime_, topic, kTypeName, 1);
  if (writer != nullptr) writers_.push_back(writer);
  return writer;
}

TrellicReader* Participant::reader(const char* topic) {
  auto* reader = trellic_reader_create(runtime_, topic, kTypeName, 1);
  if (reader != nullptr) readers_.push_back(reader);
  return reader;
}

std::optional<TakenSample> take_until(TrellicReader* reader, Clock::time_point deadline, TakeWait wait) {
  auto now = Clock::now();
  const auto spin_end = wait == TakeWait::Spin ? std::min(now + kLongestSpin, deadline) : now;
  for (std::uint32_t look = 1;; ++look) {
    std::uint8_t* data = nullptr;
    std::uint64_t length = 0;
    if (trellic_reader_take(reader, &data, &length) != 0) return std::nullopt;
    if (data != nullptr) return TakenSample(data, length);
    if (now < spin_end) {
      trellic_foundation::sync::relax_cpu();
      if (look % kLooksPerClockRead == 0) now = Clock::now();
      continue;
    }
    if (now >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kIdlePause);
    now = Clock::now();
  }
}

bool write(TrellicWriter* writer, std::span<const std::uint8_t> sample) {
  return trellic_writer_write(writer, sample.data(), sample.size()) == 0;
}

std::optional<double> write_numbered(TrellicWriter* writer, std::size_t size, std::uint64_t count) {
  auto sample = make_sample(0, size);
  const auto start = Clock::now();
  for (std::uint64_t seq = 1; seq <= count; ++seq) {
    store_sequence(sample, seq);
    if (!write(writer, sample)) {
      std::fprintf(stderr, "pub: write %llu failed\n", static_cast<unsigned long long>(seq));
      return std::nullopt;
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double cpu_seconds() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  auto as_seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return as_seconds(usage.ru_utime) + as_seconds(usage.ru_stime);
}

Clock::duration seconds(double value) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(value));
}

}  // namespace trellic_bench
