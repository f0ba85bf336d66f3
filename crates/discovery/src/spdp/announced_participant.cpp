/*
 * Reads the unicast locators and the lease duration out of a participant's SPDP data.
 */
#include "trellic/discovery/spdp/announced_participant.hpp"

#include <cstdint>

namespace trellic_discovery::spdp {

using trellic_rtps::participant_data::ParticipantBuiltinTopicData;

std::optional<trellic_rtps::wire_types::Locator> unicast_metatraffic_locator(const ParticipantBuiltinTopicData& data) {
  // The metatraffic unicast locator is preferred, falling back to the default one, which may
  // itself be absent.
  if (data.metatraffic_unicast_locator) return data.metatraffic_unicast_locator;
  return data.default_unicast_locator;
}

std::optional<std::chrono::nanoseconds> lease_of(const ParticipantBuiltinTopicData& data) {
  using trellic_rtps::duration::Duration;
  const Duration lease = data.lease_duration;
  if (lease == trellic_rtps::duration::kInfinite) return std::nullopt;
  // An infinite lease has no expiry and gives nullopt; a negative or all-zero lease takes the
  // default duration instead.
  const Duration used = lease.seconds < 0 || (lease.seconds == 0 && lease.fraction == 0)
                            ? trellic_rtps::participant_data::kDefaultLeaseDuration
                            : lease;
  // The fraction counts 2^-32 seconds. For example, fraction 0x80000000 gives (2^31 × 10^9) >> 32
  // = 500,000,000 ns, half a second.
  const auto fraction_ns =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(used.fraction) * 1'000'000'000u) >> 32);
  return std::chrono::seconds(used.seconds) + std::chrono::nanoseconds(fraction_ns);
}

std::vector<trellic_rtps::wire_types::Locator> announced_unicast_locators(const ParticipantBuiltinTopicData& data) {
  std::vector<trellic_rtps::wire_types::Locator> locators;
  // The order is metatraffic, then default, then the announced list. Duplicates among them are
  // kept.
  if (data.metatraffic_unicast_locator) locators.push_back(*data.metatraffic_unicast_locator);
  if (data.default_unicast_locator) locators.push_back(*data.default_unicast_locator);
  locators.insert(locators.end(), data.unicast_locators.begin(), data.unicast_locators.end());
  return locators;
}

}  // namespace trellic_discovery::spdp
