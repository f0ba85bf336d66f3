#pragma once

// The clocks the bridge reads and the pause it takes after an idle pass. The
// program uses SystemClock; tests use a clock that they step themselves.

#include <chrono>
#include <cstdint>

namespace trellic_recorder_bridge {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point monotonic_now() = 0;
  // Real-time nanoseconds since the Unix epoch as the low 64 bits of the exact
  // count, or 0 before the epoch.
  virtual std::int64_t realtime_nanos() = 0;
  virtual void sleep_for(std::chrono::nanoseconds pause) = 0;
};

class SystemClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point monotonic_now() override;
  std::int64_t realtime_nanos() override;
  void sleep_for(std::chrono::nanoseconds pause) override;
};

}  // namespace trellic_recorder_bridge
