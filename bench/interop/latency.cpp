/*
 * Measures round trips between two processes over two topics: ping writes a numbered sample on
 * one, and pong writes each ping back unchanged on the other. Ping waits for its writer to match,
 * then retries until a first reply shows both directions work. It then runs untimed warm-up trips
 * and a timed loop that collects durations and counts losses. A stop sample ends pong early; the
 * median and 99th percentile come from the collected durations.
 */
#include "latency.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "perf_endpoints.hpp"

namespace trellic_bench {

namespace {

using namespace std::chrono_literals;

constexpr const char* kPingTopic = "bench/ping";
constexpr const char* kPongTopic = "bench/pong";
constexpr auto kReplyWait = 1s;
constexpr std::size_t kWarmupRoundTrips = 1000;

// The round trip of one ping, or nothing when no reply came in time.
std::optional<Clock::duration> round_trip(TrellicWriter* ping, SampleWaiter& pong,
                                          std::vector<std::uint8_t>& sample, std::uint64_t seq) {
  // A fresh sample of the same size is built each trip; its size was set to at least kHeaderBytes,
  // so the sequence number always fits.
  sample = make_sample(seq, sample.size());
  const auto sent = Clock::now();
  if (!write(ping, sample)) return std::nullopt;
  const auto deadline = sent + kReplyWait;
  // Replies with another sequence, such as late answers to earlier timed-out pings, are dropped,
  // and the wait goes on until the deadline.
  while (auto reply = pong.take_until(deadline)) {
    if (sequence_of(reply->bytes()) == seq) return Clock::now() - sent;
  }
  return std::nullopt;
}

double percentile_us(std::vector<Clock::duration>& samples, double fraction) {
  if (samples.empty()) return 0;
  // The index rounds down: 1000 trips at 0.99 give 0.99 * 999 = 989.01, so index 989. nth_element
  // leaves the vector partly reordered, which later calls tolerate.
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
  std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(index), samples.end());
  return std::chrono::duration<double, std::micro>(samples[index]).count();
}

}  // namespace

int run_ping(std::size_t size, double seconds) {
  Participant participant;
  auto* ping = participant.ok() ? participant.writer(kPingTopic) : nullptr;
  auto* pong = participant.ok() ? participant.reader(kPongTopic) : nullptr;
  if (ping == nullptr || pong == nullptr) {
    std::fprintf(stderr, "ping: participant or endpoints failed\n");
    return 1;
  }
  if (trellic_writer_wait_for_matched(ping, 1, 10'000) != 0) {
    std::fprintf(stderr, "ping: no pong reader\n");
    return 1;
  }
  std::vector<std::uint8_t> sample(std::max(size, kHeaderBytes));
  SampleWaiter replies(pong, TakeWait::Exchange);
  std::uint64_t seq = 0;
  // The first reply also shows that pong's writer has matched our reader.
  bool answered = false;
  // Each attempt uses a new sequence and waits up to kReplyWait, so at most about 100 s pass
  // before giving up.
  for (int attempt = 0; attempt < 100 && !answered; ++attempt) answered = round_trip(ping, replies, sample, ++seq).has_value();
  if (!answered) {
    std::fprintf(stderr, "ping: pong never answered\n");
    return 1;
  }
  // Warm-up trips are neither timed nor counted as lost.
  for (std::size_t i = 0; i < kWarmupRoundTrips; ++i) (void)round_trip(ping, replies, sample, ++seq);

  std::vector<Clock::duration> trips;
  std::size_t lost = 0;
  const auto end = Clock::now() + trellic_bench::seconds(seconds);
  // A lost trip uses a whole kReplyWait of the window, so losses also lower the number of timed
  // trips.
  while (Clock::now() < end) {
    if (auto trip = round_trip(ping, replies, sample, ++seq)) {
      trips.push_back(*trip);
    } else {
      ++lost;
    }
  }
  (void)write(ping, make_sample(kStopSequence, kHeaderBytes));
  const double median = percentile_us(trips, 0.5);
  const double p99 = percentile_us(trips, 0.99);
  std::printf("latency size=%zu roundtrips=%zu lost=%zu median_us=%.2f p99_us=%.2f\n", size, trips.size(), lost,
              median, p99);
  return 0;
}

int run_pong(double seconds) {
  Participant participant;
  auto* ping = participant.ok() ? participant.reader(kPingTopic) : nullptr;
  auto* pong = participant.ok() ? participant.writer(kPongTopic) : nullptr;
  if (ping == nullptr || pong == nullptr) {
    std::fprintf(stderr, "pong: participant or endpoints failed\n");
    return 1;
  }
  SampleWaiter pings(ping, TakeWait::Exchange);
  const auto end = Clock::now() + trellic_bench::seconds(seconds);
  // The loop ends when nothing arrives before the end time or a take fails; a failed echo ends
  // pong with 1.
  while (auto sample = pings.take_until(end)) {
    if (sequence_of(sample->bytes()) == kStopSequence) break;
    if (!write(pong, sample->bytes())) return 1;
  }
  return 0;
}

}  // namespace trellic_bench
