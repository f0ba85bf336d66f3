/*
 * Binds the Clock interface to the system: the steady clock for intervals, CLOCK_REALTIME folded
 * into one signed 64-bit nanosecond count for the recording's time base, and a plain thread sleep
 * for the pause after an idle pass.
 */
#include "clock.hpp"

#include <time.h>

#include <thread>

namespace trellic_recorder_bridge {

std::chrono::steady_clock::time_point SystemClock::monotonic_now() { return std::chrono::steady_clock::now(); }

std::int64_t SystemClock::realtime_nanos() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec < 0) return 0;
  // Unsigned arithmetic keeps the low 64 bits past the year 2262.
  const std::uint64_t nanos = static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u +
                              static_cast<std::uint64_t>(now.tv_nsec);
  return static_cast<std::int64_t>(nanos);
}

void SystemClock::sleep_for(std::chrono::nanoseconds pause) { std::this_thread::sleep_for(pause); }

}  // namespace trellic_recorder_bridge
