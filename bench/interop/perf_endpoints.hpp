#pragma once

// The participant, writers and readers of the loopback benchmark, driven
// through trellic.h alone, as any program drives them; the sample header both
// sides share; and the process's processor time.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "trellic.h"

namespace trellic_bench {

using Clock = std::chrono::steady_clock;

// Every benchmark sample starts with its sequence number (8 bytes, little
// endian); the rest is filler up to the sample size.
inline constexpr std::size_t kHeaderBytes = 8;
// The sequence number that tells the other side to stop.
inline constexpr std::uint64_t kStopSequence = ~std::uint64_t{0};

std::vector<std::uint8_t> make_sample(std::uint64_t seq, std::size_t size);
std::optional<std::uint64_t> sequence_of(std::span<const std::uint8_t> sample);
void store_sequence(std::span<std::uint8_t> sample, std::uint64_t seq);

// One participant with the endpoints it created; released in reverse order.
class Participant {
 public:
  Participant();
  ~Participant();
  Participant(const Participant&) = delete;
  Participant& operator=(const Participant&) = delete;

  bool ok() const { return runtime_ != nullptr; }
  TrellicWriter* writer(const char* topic);  // reliable
  TrellicReader* reader(const char* topic);  // reliable

 private:
  TrellicRuntime* runtime_ = nullptr;
  std::vector<TrellicWriter*> writers_;
  std::vector<TrellicReader*> readers_;
};

// A taken sample in the buffer trellic_reader_take handed over.
class TakenSample {
 public:
  TakenSample(std::uint8_t* data, std::uint64_t length) : data_(length > 0 ? data : nullptr), length_(length) {}
  std::span<const std::uint8_t> bytes() const { return {data_.get(), length_}; }

 private:
  struct Free {
    void operator()(std::uint8_t* data) const { std::free(data); }
  };
  std::unique_ptr<std::uint8_t, Free> data_;
  std::uint64_t length_;
};

// How a program waits for its next sample: the take never blocks, so the
// waiting between takes is the program's own, and it never keeps a core
// busy for nothing.
enum class TakeWait {
  // A stream: what has arrived is taken at once; when nothing is there the
  // thread sleeps, and the reader's channel keeps what arrives meanwhile.
  // The pause doubles (100 us to 5 ms) while takes find nothing, and drops
  // back to 100 us when the samples taken since the last pause show that the
  // channel fills (256 or more, or 1 MiB or more), so a slow stream wakes the
  // thread about 200 times a second and a fast one every 100 us. After 1 s
  // of pauses without a sample it pauses 50 ms, so an idle reader wakes it
  // 20 times a second.
  Sleep,
  // A ping-pong: the reply is due within microseconds. For up to a
  // millisecond the thread gives its core away (sched_yield) between takes,
  // so that the runtime's receive thread or any other thread that wants it
  // runs at once, as long as each yield gets the core back soon. A yield
  // that comes back late (over 200 us) means other processes keep the core
  // busy; the thread then sleeps 20 us between takes (timer slack 1 us),
  // which wakes it when the timer ends rather than after their time slices,
  // and keeps sleeping for the next 64 waits, twice as many each time the
  // first yield after them comes back late too (up to 16,384). After 100 ms
  // without a sample it pauses as a stream does, never longer than 5 ms.
  Exchange,
};

// Takes the samples of one reader, waiting between empty takes as wait says.
class SampleWaiter {
 public:
  SampleWaiter(TrellicReader* reader, TakeWait wait);

  // The next sample, or nothing when none came before deadline or the take
  // failed.
  std::optional<TakenSample> take_until(Clock::time_point deadline);

 private:
  std::optional<TakenSample> take();
  // Until the next take: a stream's adaptive pause.
  void pause_stream();

  TrellicReader* reader_;
  TakeWait wait_;
  Clock::duration stream_pause_;
  // The pauses slept since the last take that found a sample.
  Clock::duration quiet_for_{};
  std::uint32_t taken_since_pause_ = 0;
  std::uint64_t bytes_since_pause_ = 0;
  // An exchange's waits that sleep instead of yielding, and the next such
  // pause.
  std::uint32_t waits_without_yield_ = 0;
  std::uint32_t next_yield_pause_;
  bool failed_ = false;
};

bool write(TrellicWriter* writer, std::span<const std::uint8_t> sample);
// Writes samples 1 to count of size bytes (at least the header), each
// numbered, as fast as the writer takes them or, when rate_hz is not 0,
// sample n at n / rate_hz seconds after the start. The seconds that took, or
// nothing when a write failed (said on standard error).
std::optional<double> write_numbered(TrellicWriter* writer, std::size_t size, std::uint64_t count,
                                     double rate_hz = 0);

// Processor time (user and system) this process has used so far, in seconds.
double cpu_seconds();

Clock::duration seconds(double value);

}  // namespace trellic_bench
