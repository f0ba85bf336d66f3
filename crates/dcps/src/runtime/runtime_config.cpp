#include "trellic/dcps/runtime/runtime_config.hpp"

#include <limits>

namespace trellic_dcps::runtime {

std::chrono::nanoseconds ConfigDuration::to_chrono() const {
  using Rep = std::chrono::nanoseconds::rep;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<Rep>::max());
  constexpr std::uint64_t kPerSecond = 1'000'000'000;
  if (seconds > (kMax - nanos) / kPerSecond) return std::chrono::nanoseconds::max();
  return std::chrono::nanoseconds(static_cast<Rep>(seconds * kPerSecond + nanos));
}

ConfigDuration effective_wlp_period(const RuntimeConfig& config) {
  if (!config.wlp_period.is_zero()) return config.wlp_period;
  const ConfigDuration& lease = config.lease_duration;
  // The remainder of the seconds moves into the nanoseconds before they are
  // divided, so the result stays below 10^9 ns.
  const std::uint64_t carried = (lease.seconds % 3) * 1'000'000'000ULL + lease.nanos;
  return {lease.seconds / 3, static_cast<std::uint32_t>(carried / 3)};
}

}  // namespace trellic_dcps::runtime
