#include "perf_endpoints.hpp"

#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "trellic/foundation/endian.hpp"

namespace trellic_bench {

namespace {

constexpr const char* kTypeName = "BenchSample";
// A stream's pauses between empty takes, and the batch that shows the
// channel filling: a sixteenth of its bound in samples (4,096) or in bytes
// (16 MiB), whichever comes first.
constexpr Clock::duration kShortestStreamPause = std::chrono::microseconds(100);
constexpr Clock::duration kLongestStreamPause = std::chrono::milliseconds(5);
constexpr std::uint32_t kFillingBatch = 256;
constexpr std::uint64_t kFillingBatchBytes = 1 << 20;
// A stream's reader that has had nothing for kQuietBeforeIdlePause pauses
// kIdlePause between takes: an idle reader then wakes 20 times a second. The
// stream cases match within a fraction of that quiet time, so their first
// samples meet the short pauses; a stream that starts later waits at most
// kIdlePause for its first take, while its channel holds what comes (a full
// channel holds the reliable writer back; nothing is lost).
constexpr Clock::duration kQuietBeforeIdlePause = std::chrono::seconds(1);
constexpr Clock::duration kIdlePause = std::chrono::milliseconds(50);
// A ping-pong yields between takes for up to kLongestYielding while each
// yield keeps the core (comes back within kYieldKeptCore: a pass of another
// runtime thread may take a little while, a busy process's time slice takes
// milliseconds), then sleeps kExchangeSleep between takes, with a timer
// slack of kExchangeTimerSlackNs, until kLongestExchangeWait has passed;
// then it pauses as a stream does.
constexpr auto kLongestYielding = std::chrono::milliseconds(1);
constexpr auto kYieldKeptCore = std::chrono::microseconds(200);
// After a yield came back late, the next this many waits sleep instead;
// the pause doubles each time the first yield after it comes back late as
// well (up to the longest), and starts again when one does not.
constexpr std::uint32_t kFirstYieldPause = 64;
constexpr std::uint32_t kLongestYieldPause = 16384;
constexpr auto kExchangeSleep = std::chrono::microseconds(20);
constexpr unsigned long kExchangeTimerSlackNs = 1000;
constexpr auto kLongestExchangeWait = std::chrono::milliseconds(100);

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

SampleWaiter::SampleWaiter(TrellicReader* reader, TakeWait wait)
    : reader_(reader), wait_(wait), stream_pause_(kLongestStreamPause), next_yield_pause_(kFirstYieldPause) {
  // The default slack (50 us) would stretch every short sleep of the exchange.
  if (wait_ == TakeWait::Exchange) (void)prctl(PR_SET_TIMERSLACK, kExchangeTimerSlackNs);
}

std::optional<TakenSample> SampleWaiter::take() {
  std::uint8_t* data = nullptr;
  std::uint64_t length = 0;
  if (trellic_reader_take(reader_, &data, &length) != 0) {
    failed_ = true;
    return std::nullopt;
  }
  if (data == nullptr) return std::nullopt;
  ++taken_since_pause_;
  bytes_since_pause_ += length;
  return TakenSample(data, length);
}

std::optional<TakenSample> SampleWaiter::take_until(Clock::time_point deadline) {
  const auto start = Clock::now();
  const bool exchange = wait_ == TakeWait::Exchange;
  const auto yielding_end = exchange ? start + kLongestYielding : start;
  const auto exchange_end = exchange ? start + kLongestExchangeWait : start;
  // A yield that comes back late shows that other threads want the core:
  // yielding then waits for their time slices, where a short sleep is woken
  // as soon as its timer ends.
  bool may_yield = true;
  if (waits_without_yield_ > 0) {
    --waits_without_yield_;
    may_yield = false;
  }
  for (;;) {
    if (auto sample = take()) return sample;
    if (failed_) return std::nullopt;
    const auto now = Clock::now();
    if (now >= deadline) return std::nullopt;
    if (may_yield && now < yielding_end) {
      sched_yield();
      if (Clock::now() - now > kYieldKeptCore) {
        may_yield = false;
        waits_without_yield_ = next_yield_pause_;
        next_yield_pause_ = std::min(kLongestYieldPause, 2 * next_yield_pause_);
      } else {
        next_yield_pause_ = kFirstYieldPause;
      }
    } else if (now < exchange_end) {
      std::this_thread::sleep_for(kExchangeSleep);
    } else {
      pause_stream();
    }
  }
}

void SampleWaiter::pause_stream() {
  if (taken_since_pause_ == 0) {
    stream_pause_ = std::min(2 * stream_pause_, kLongestStreamPause);
  } else {
    quiet_for_ = Clock::duration::zero();
    if (taken_since_pause_ >= kFillingBatch || bytes_since_pause_ >= kFillingBatchBytes) {
      stream_pause_ = kShortestStreamPause;
    }
  }
  taken_since_pause_ = 0;
  bytes_since_pause_ = 0;
  // Only a stream's reader pauses longer when idle; a ping-pong keeps its
  // pauses, whose length its first reply would wait for.
  const bool idle = wait_ == TakeWait::Sleep && quiet_for_ >= kQuietBeforeIdlePause;
  const Clock::duration pause = idle ? kIdlePause : stream_pause_;
  quiet_for_ += pause;
  std::this_thread::sleep_for(pause);
}

bool write(TrellicWriter* writer, std::span<const std::uint8_t> sample) {
  return trellic_writer_write(writer, sample.data(), sample.size()) == 0;
}

std::optional<double> write_numbered(TrellicWriter* writer, std::size_t size, std::uint64_t count,
                                     double rate_hz) {
  auto sample = make_sample(0, size);
  const auto start = Clock::now();
  for (std::uint64_t seq = 1; seq <= count; ++seq) {
    if (rate_hz > 0) std::this_thread::sleep_until(start + seconds(static_cast<double>(seq - 1) / rate_hz));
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
