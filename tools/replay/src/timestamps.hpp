#pragma once

#include <cstdint>

namespace trellic_replay {

// Nanoseconds from `earlier` to `later`, 0 when `later` is not after it.
// Exact for any two i64 timestamps: the distance always fits a u64, while the
// signed difference can overflow.
constexpr std::uint64_t nanos_between(std::int64_t earlier, std::int64_t later) {
  if (later <= earlier) return 0;
  return static_cast<std::uint64_t>(later) - static_cast<std::uint64_t>(earlier);
}

}  // namespace trellic_replay
