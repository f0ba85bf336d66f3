/*
 * Converts a wire duration, whole seconds plus a fraction in units of 2^-32 s, to nanoseconds.
 */
#include "slots/wire_duration.hpp"

namespace trellic_dcps::runtime {

std::uint64_t wire_duration_to_ns(trellic_rtps::duration::Duration duration) {
  if (duration == trellic_rtps::duration::kInfinite) return 0;
  const std::uint64_t seconds = duration.seconds < 0 ? 0 : static_cast<std::uint64_t>(duration.seconds);
  // For example, fraction 2^31 gives (2^31 * 1e9) >> 32 = 500,000,000 ns.
  const std::uint64_t fraction_ns = (static_cast<std::uint64_t>(duration.fraction) * 1'000'000'000ULL) >> 32;
  return seconds * 1'000'000'000ULL + fraction_ns;
}

}  // namespace trellic_dcps::runtime
