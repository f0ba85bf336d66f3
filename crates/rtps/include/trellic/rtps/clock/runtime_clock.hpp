#pragma once

// Points in time on the runtime clock: steady, in nanoseconds, counted from
// the runtime's start. The protocol state never reads a clock; its owner
// reads one (the dcps runtime's now()) and passes the point in. Intervals
// (periods, leases, delays, bounds) stay std::chrono durations, so a point
// cannot be passed where an interval is meant, and the difference of two
// points is an interval.

#include <chrono>
#include <cstdint>
#include <ratio>

namespace trellic_rtps::runtime_clock {

// A clock tag without now(): its epoch is the start of whichever runtime
// owns the time, so only that runtime can tell the current point.
struct RuntimeClock {
  using rep = std::int64_t;
  using period = std::nano;
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<RuntimeClock, duration>;
  static constexpr bool is_steady = true;
};

using RuntimeTime = RuntimeClock::time_point;

// now - since, or zero when since lies after now.
constexpr std::chrono::nanoseconds elapsed_since(RuntimeTime now, RuntimeTime since) {
  return now > since ? now - since : std::chrono::nanoseconds::zero();
}

}  // namespace trellic_rtps::runtime_clock
