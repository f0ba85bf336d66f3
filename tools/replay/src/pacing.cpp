/*
 * Turns a frame's recorded distance from the first frame into a wait, and sleeps through that
 * wait.
 */
#include "pacing.hpp"

#include <time.h>

#include <cerrno>
#include <cmath>

#include "timestamps.hpp"

namespace trellic_replay {

std::uint64_t due_after_start(std::int64_t first, std::int64_t timestamp, double scale) {
  const double due = static_cast<double>(nanos_between(first, timestamp)) / scale;
  // 2^64: the first value a u64 cannot hold.
  if (due >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(due);
}

void sleep_nanos(std::uint64_t nanos) {
  timespec left{.tv_sec = static_cast<time_t>(nanos / 1'000'000'000),
                .tv_nsec = static_cast<long>(nanos % 1'000'000'000)};
  // nanosleep stores the unslept time in left, so a retry after EINTR sleeps only the rest.
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace trellic_replay
