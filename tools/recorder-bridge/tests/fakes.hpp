#pragma once

// A participant and a clock that the tests script: readers hand out queued
// samples, and time moves only when the loop pauses or a take costs time.
// Samples that arrive (arrive()) once the intake has stopped are refused, as
// a reader that left the domain receives nothing more.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clock.hpp"
#include "reader_runtime.hpp"

namespace trellic_recorder_bridge::testing {

class FakeClock final : public Clock {
 public:
  static constexpr std::int64_t kRealtimeAtStart = 1'700'000'000'000'000'000;

  std::chrono::steady_clock::time_point monotonic_now() override { return std::chrono::steady_clock::time_point(now); }
  std::int64_t realtime_nanos() override { return kRealtimeAtStart + now.count(); }
  void sleep_for(std::chrono::nanoseconds pause) override { now += pause; }

  std::chrono::nanoseconds now{0};
};

class FakeReaderRuntime final : public ReaderRuntime {
 public:
  using Sample = std::vector<std::uint8_t>;

  explicit FakeReaderRuntime(FakeClock& clock) : clock_(clock) {}

  bool start(std::uint32_t domain) override {
    calls.push_back("start " + std::to_string(domain));
    return start_succeeds;
  }
  void wait_for_peers(std::int32_t minimum, std::chrono::milliseconds timeout) override {
    calls.push_back("wait_for_peers " + std::to_string(minimum) + " " + std::to_string(timeout.count()));
  }
  bool add_reader(const std::string& topic, const std::string& type_name) override {
    calls.push_back("add_reader " + topic + ":" + type_name);
    if (failing_reader == readers_added) return false;
    ++readers_added;
    return true;
  }
  std::optional<ReaderRuntime::Sample> take(std::size_t reader) override {
    clock_.now += take_cost;
    if (on_take) on_take();
    if (reader >= queues.size() || queues[reader].empty()) return std::nullopt;
    ReaderRuntime::Sample sample{std::move(queues[reader].front()), encapsulation};
    queues[reader].pop_front();
    return sample;
  }
  std::uint64_t samples_lost() const override { return lost; }
  std::uint64_t submessages_refused() const override { return refused; }
  std::uint64_t submessages_refused_then_followed() const override { return refused_then_followed; }
  trellic_rtps::metrics::RefusalCounts refusals() const override { return refusal_counts; }
  trellic_rtps::refused_samples::Outstanding refused_samples() const override { return refused_outstanding; }
  void stop_intake() override {
    calls.push_back("stop_intake");
    intake_stopped = true;
    if (on_stop_intake) on_stop_intake();
  }
  void stop() override { calls.push_back("stop"); }

  // A sample arriving for the reader: queued, unless the intake has stopped.
  // Whether it was.
  bool arrive(std::size_t reader, Sample sample) {
    if (intake_stopped) return false;
    queues.at(reader).push_back(std::move(sample));
    return true;
  }

  // Settings and what happened.
  bool start_succeeds = true;
  std::optional<std::size_t> failing_reader;  // index of the add_reader call that fails
  std::chrono::nanoseconds take_cost{0};      // clock advance per take
  std::function<void()> on_take;
  std::function<void()> on_stop_intake;
  bool intake_stopped = false;
  std::vector<std::deque<Sample>> queues;  // samples waiting per reader
  std::array<std::uint8_t, 2> encapsulation{0x00, 0x07};  // of every sample taken
  std::uint64_t lost = 0;                                 // what samples_lost answers
  std::uint64_t refused = 0;                              // what submessages_refused answers
  std::uint64_t refused_then_followed = 0;                // what submessages_refused_then_followed answers
  trellic_rtps::metrics::RefusalCounts refusal_counts{};  // what refusals answers
  trellic_rtps::refused_samples::Outstanding refused_outstanding;  // what refused_samples answers
  std::size_t readers_added = 0;
  std::vector<std::string> calls;

 private:
  FakeClock& clock_;
};

}  // namespace trellic_recorder_bridge::testing
