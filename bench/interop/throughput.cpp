#include "bench/interop/throughput.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "bench/interop/perf_endpoints.hpp"
#include "crates/foundation/src/endian.hpp"
#include "crates/foundation/src/spinning_mutex.hpp"
#include "crates/dcps/src/runtime/runtime.hpp"
#include "crates/trellic-c/src/handles.hpp"

namespace trellic_bench {

namespace {

using namespace std::chrono_literals;

constexpr const char* kDataTopic = "bench/data";
// Time for the last repairs before the writer's participant goes.
constexpr auto kLinger = 2s;
// The writer keeps its last 32 samples for repairs and does not wait for its
// readers, so a writer that runs ahead of a reader by more makes it lose
// samples. The C interface offers no wait for acknowledgements: the benchmark
// keeps at most this many samples unacknowledged through the runtime's writer
// state and its acknowledgement notice.
constexpr std::uint64_t kUnacknowledgedWindow = 24;

// The lowest sequence number that every matched reader has acknowledged.
std::uint64_t acknowledged_by_all(const trellic::TrellicWriter& writer) {
  const auto slot_ref = writer.runtime->writer_slot(writer.entity_id);
  if (!slot_ref) return 0;
  auto slot = slot_ref->lock();
  if (!slot) return 0;
  std::optional<std::int64_t> lowest;
  for (const auto& proxy : (*slot)->writer.reader_proxies()) lowest = std::min(lowest.value_or(proxy.acked_sn), proxy.acked_sn);
  return lowest && *lowest > 0 ? static_cast<std::uint64_t>(*lowest) : 0;
}

// Acknowledgements return within microseconds while the stream flows: the
// writer polls for them this long before it sleeps until the next notice.
constexpr auto kWindowPoll = 200us;

// Waits until sample next may be written; returns the acknowledged sequence
// number that allowed it, below which the writer need not look again.
std::uint64_t wait_for_window(const trellic::TrellicWriter& writer, std::uint64_t next) {
  std::uint64_t acknowledged = 0;
  auto window_open = [&] {
    acknowledged = acknowledged_by_all(writer);
    return next <= acknowledged + kUnacknowledgedWindow;
  };
  const auto poll_end = Clock::now() + kWindowPoll;
  while (!window_open()) {
    if (Clock::now() < poll_end) {
      // A short pause between looks leaves the writer's lock to the receive
      // thread that records the acknowledgements.
      for (int i = 0; i < 64; ++i) trellic_foundation::sync::relax_cpu();
      continue;
    }
    auto& notice = writer.runtime->ack_notify();
    std::unique_lock<std::mutex> hold(notice.mutex);
    notice.condition.wait_for(hold, 1ms);
  }
  return acknowledged;
}

}  // namespace

int run_pub(std::size_t size, double seconds) {
  Participant participant;
  auto* writer = participant.ok() ? participant.writer(kDataTopic) : nullptr;
  if (writer == nullptr) {
    std::fprintf(stderr, "pub: participant or writer failed\n");
    return 1;
  }
  if (trellic_writer_wait_for_matched(writer, 1, 10'000) != 0) {
    std::fprintf(stderr, "pub: no reader\n");
    return 1;
  }
  auto sample = make_sample(0, size);
  std::uint64_t seq = 0, acknowledged = 0;
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  while (Clock::now() < end) {
    // The writer's lock is taken only when the last acknowledgement seen no
    // longer lets the next sample go.
    if (seq + 1 > acknowledged + kUnacknowledgedWindow) acknowledged = wait_for_window(*writer, seq + 1);
    trellic_foundation::endian::store<std::uint64_t>(sample.data(), ++seq, true);
    if (!write(writer, sample)) return 1;
  }
  auto stop = make_sample(kStopSequence, 2 * kHeaderBytes);
  trellic_foundation::endian::store<std::uint64_t>(stop.data() + kHeaderBytes, seq, true);
  if (!write(writer, stop)) return 1;
  std::this_thread::sleep_for(kLinger);
  return 0;
}

int run_sub(double seconds) {
  Participant participant;
  auto* reader = participant.ok() ? participant.reader(kDataTopic) : nullptr;
  if (reader == nullptr) {
    std::fprintf(stderr, "sub: participant or reader failed\n");
    return 1;
  }
  std::uint64_t received = 0, bytes = 0, last_written = 0, size = 0;
  Clock::time_point first{}, last{};
  // Long enough for the writer to find us, write for the given seconds and repair.
  const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)) + 20s;
  while (auto sample = take_until(reader, end)) {
    const auto seq = sequence_of(*sample);
    if (seq == kStopSequence) {
      if (sample->size() >= 2 * kHeaderBytes) {
        last_written = trellic_foundation::endian::load<std::uint64_t>(sample->data() + kHeaderBytes, true);
      }
      break;
    }
    last = Clock::now();
    if (received == 0) first = last;
    ++received;
    bytes += sample->size();
    size = sample->size();
  }
  const double elapsed = std::chrono::duration<double>(last - first).count();
  const std::uint64_t lost = last_written > received ? last_written - received : 0;
  const double rate = elapsed > 0 ? static_cast<double>(received - 1) / elapsed : 0;
  const double megabytes = elapsed > 0 ? static_cast<double>(bytes) / elapsed / 1e6 : 0;
  std::printf("throughput size=%llu samples=%llu lost=%llu seconds=%.3f samples_per_s=%.0f MB_per_s=%.2f\n",
              static_cast<unsigned long long>(size), static_cast<unsigned long long>(received),
              static_cast<unsigned long long>(lost), elapsed, rate, megabytes);
  return last_written == 0 ? 1 : 0;
}

}  // namespace trellic_bench
