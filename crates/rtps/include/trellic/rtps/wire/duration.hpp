#pragma once

// The duration that discovery data carries: whole seconds and a fraction in
// units of 2^-32 s, kept as received.

#include <compare>
#include <cstdint>

namespace trellic_rtps::duration {

struct Duration {
  std::int32_t seconds = 0;
  std::uint32_t fraction = 0;
  friend auto operator<=>(const Duration&, const Duration&) = default;
};

inline constexpr Duration kInfinite{0x7FFFFFFF, 0xFFFFFFFF};

}  // namespace trellic_rtps::duration
