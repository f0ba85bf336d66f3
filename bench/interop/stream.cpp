/*
 * Runs the two halves of the reliable stream benchmark over two topics: the publisher writes
 * numbered samples on the data topic, and the subscriber answers on the done topic once it has
 * taken the stop sample or run out of time. The stop sample is two headers long, the stop sequence
 * followed by the count written, so the subscriber can tell missing samples from a short run. Each
 * side prints one line with its processor time and returns 0 only when its checks pass.
 */
#include "stream.hpp"

#include <cstdio>
#include <thread>

#include "perf_endpoints.hpp"

namespace trellic_bench {

namespace {

using namespace std::chrono_literals;

constexpr const char* kDataTopic = "bench/data";
constexpr const char* kDoneTopic = "bench/done";
// How long the writer waits for the reader's word before it gives up.
constexpr auto kDoneWait = 60s;

}  // namespace

int run_pub(std::size_t size, std::uint64_t count, double rate_hz, std::uint32_t readers) {
  Participant participant;
  auto* writer = participant.ok() ? participant.writer(kDataTopic) : nullptr;
  auto* done = participant.ok() ? participant.reader(kDoneTopic) : nullptr;
  if (writer == nullptr || done == nullptr) {
    std::fprintf(stderr, "pub: participant or endpoints failed\n");
    return 1;
  }
  if (trellic_writer_wait_for_matched(writer, static_cast<std::int32_t>(readers), 10'000) != 0) {
    std::fprintf(stderr, "pub: no reader\n");
    return 1;
  }
  const auto written = write_numbered(writer, size, count, rate_hz);
  if (!written) return 1;
  const double writing = *written;
  auto stop = make_sample(kStopSequence, 2 * kHeaderBytes);
  // The second header carries count, so with count 1000 the subscriber learns that 1000 were sent
  // even if it took fewer.
  store_sequence(std::span(stop).subspan(kHeaderBytes), count);
  if (!write(writer, stop)) return 1;
  // The participant stays until the readers have everything (repairs included).
  SampleWaiter words(done, TakeWait::Sleep);
  // One deadline covers every confirmation, so three readers share 60 s rather than getting 60 s
  // each; a silent reader leaves confirmed false and status 1.
  const auto deadline = Clock::now() + kDoneWait;
  std::uint32_t confirmations = 0;
  while (confirmations < readers && words.take_until(deadline)) ++confirmations;
  const bool confirmed = confirmations == readers;
  std::printf("pub size=%zu samples=%llu write_seconds=%.3f cpu_s=%.3f confirmed=%s\n", size,
              static_cast<unsigned long long>(count), writing, cpu_seconds(), confirmed ? "yes" : "no");
  return confirmed ? 0 : 1;
}

int run_sub(double max_seconds) {
  Participant participant;
  auto* reader = participant.ok() ? participant.reader(kDataTopic) : nullptr;
  auto* done = participant.ok() ? participant.writer(kDoneTopic) : nullptr;
  if (reader == nullptr || done == nullptr) {
    std::fprintf(stderr, "sub: participant or endpoints failed\n");
    return 1;
  }
  std::uint64_t received = 0, bytes = 0, expected = 1, out_of_order = 0, written = 0, size = 0;
  bool ended = false;
  Clock::time_point first{}, last{};
  SampleWaiter samples(reader, TakeWait::Sleep);
  const auto end = Clock::now() + seconds(max_seconds);
  while (auto sample = samples.take_until(end)) {
    const auto bytes_of_sample = sample->bytes();
    const auto seq = sequence_of(bytes_of_sample);
    // A sample shorter than the header yields no sequence, which never equals the stop sequence
    // and counts as out of order below.
    if (seq == kStopSequence) {
      if (bytes_of_sample.size() >= 2 * kHeaderBytes) written = *sequence_of(bytes_of_sample.subspan(kHeaderBytes));
      ended = true;
      break;
    }
    last = Clock::now();
    if (received == 0) first = last;
    ++received;
    bytes += bytes_of_sample.size();
    size = bytes_of_sample.size();
    // Every sample once and in order: each one is the one due next.
    if (seq != expected) ++out_of_order;
    // After 5 then 8, the gap counts once and 9 is expected next; a repeated 8 counts too.
    expected = seq.value_or(expected) + 1;
  }
  (void)write(done, make_sample(kStopSequence, kHeaderBytes));
  const double elapsed = std::chrono::duration<double>(last - first).count();
  const std::uint64_t missing = written > received ? written - received : 0;
  // Counts intervals: 1000 samples over 0.5 s give 999 / 0.5 = 1998 per second; with no sample,
  // elapsed is 0 and so is the rate.
  const double rate = elapsed > 0 ? static_cast<double>(received - 1) / elapsed : 0;
  const double megabytes = elapsed > 0 ? static_cast<double>(bytes) / elapsed / 1e6 : 0;
  std::printf(
      "sub size=%llu samples=%llu missing=%llu out_of_order=%llu seconds=%.3f samples_per_s=%.0f MB_per_s=%.2f "
      "cpu_s=%.3f\n",
      static_cast<unsigned long long>(size), static_cast<unsigned long long>(received),
      static_cast<unsigned long long>(missing), static_cast<unsigned long long>(out_of_order), elapsed, rate,
      megabytes, cpu_seconds());
  // Give the word time to leave before the participant goes.
  std::this_thread::sleep_for(500ms);
  return ended && missing == 0 && out_of_order == 0 && received == written ? 0 : 1;
}

}  // namespace trellic_bench
