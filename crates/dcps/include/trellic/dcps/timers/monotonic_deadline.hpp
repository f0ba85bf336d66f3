#pragma once

// Deadlines on the monotonic clock that saturate instead of overflowing, for
// periods and time-outs that callers may give as large as they like.

#include <chrono>

namespace trellic_dcps::runtime {

inline std::chrono::steady_clock::time_point monotonic_deadline(std::chrono::steady_clock::time_point from,
                                                                std::chrono::nanoseconds after) {
  using Clock = std::chrono::steady_clock;
  const auto room = Clock::time_point::max() - from;
  if (after >= room) return Clock::time_point::max();
  return from + std::chrono::duration_cast<Clock::duration>(after);
}

}  // namespace trellic_dcps::runtime
