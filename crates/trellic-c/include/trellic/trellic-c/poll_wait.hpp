#pragma once

// The polling wait behind the C-callable wait functions: they hold no lock
// while sleeping and need no notification from the runtime.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <thread>

#include "trellic/dcps/timers/monotonic_deadline.hpp"
#include "trellic/trellic-c/status_codes.hpp"

namespace trellic::poll_wait {

// A count compared against a caller's signed 32-bit minimum; saturates.
inline std::int32_t count_as_i32(std::uint64_t count) {
  return count > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
             ? std::numeric_limits<std::int32_t>::max()
             : static_cast<std::int32_t>(count);
}

// Tests reached() at once and then after each wait(longest): 0 when it
// holds, -4 once the monotonic clock has passed timeout_ms from the call.
// wait may return before longest has passed, when something changed.
template <typename Reached, typename Wait>
std::int32_t wait_until(Reached reached, std::uint64_t timeout_ms, Wait wait) {
  using Clock = std::chrono::steady_clock;
  // Time-outs beyond what nanoseconds hold wait "forever" (saturated).
  const std::chrono::nanoseconds timeout =
      timeout_ms > static_cast<std::uint64_t>(std::chrono::nanoseconds::max().count() / 1'000'000)
          ? std::chrono::nanoseconds::max()
          : std::chrono::milliseconds(static_cast<std::int64_t>(timeout_ms));
  const Clock::time_point deadline = trellic_dcps::runtime::monotonic_deadline(Clock::now(), timeout);
  while (true) {
    if (reached()) return status_codes::kOk;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return status_codes::kTimedOut;
    wait(std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now));
  }
}

// The same, sleeping interval (at most until the deadline) between tests. A
// sleep that a signal interrupts goes on for the rest of its interval.
template <typename Reached>
std::int32_t poll_until(Reached reached, std::uint64_t timeout_ms, std::chrono::milliseconds interval) {
  return wait_until(reached, timeout_ms, [interval](std::chrono::nanoseconds longest) {
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(interval, longest));
  });
}

}  // namespace trellic::poll_wait
