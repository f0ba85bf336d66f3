/*
 * Builds the participant data that SPDP beacons announce. It fills in the GUID from the prefix and
 * the participant entity id, protocol 2.5, the vendor id, and the locators the opened sockets
 * gave. It also sets the domain, the builtin endpoint set (chosen by whether security is on), the
 * lease and the user data.
 */
#include "runtime/local_participant_data.hpp"

#include <algorithm>

namespace trellic_dcps::runtime {

using trellic_rtps::wire_types::Locator;

trellic_rtps::duration::Duration announced_lease(ConfigDuration lease) {
  const std::uint64_t seconds = std::min<std::uint64_t>(lease.seconds, 0x7FFFFFFF);
  // Shifts before dividing so the 2^-32 second units keep their precision; nanos is 32-bit, so the
  // shift fits in 64 bits. For example, 500,000,000 ns gives exactly 2^31.
  const std::uint64_t fraction = (static_cast<std::uint64_t>(lease.nanos) << 32) / 1'000'000'000ULL;
  return {static_cast<std::int32_t>(seconds), static_cast<std::uint32_t>(fraction)};
}

trellic_rtps::participant_data::ParticipantBuiltinTopicData local_participant_data(
    const trellic_rtps::wire_types::GuidPrefix& prefix, std::uint32_t domain_id, std::uint16_t domain_port,
    const AnnouncedLocators& locators, const RuntimeConfig& config) {
  trellic_rtps::participant_data::ParticipantBuiltinTopicData data;
  data.guid = {prefix, trellic_rtps::wire_types::kEntityIdParticipant};
  data.protocol_version = {2, 5};
  data.vendor_id = trellic_rtps::wire_types::kTrellicVendorId;
  data.default_unicast_locator = locators.default_unicast;
  data.metatraffic_unicast_locator = locators.metatraffic_unicast;
  data.shared_multicast_locator = locators.shared_multicast;
  // Peers send multicast metatraffic to the fixed group, whichever group the
  // SPDP receiver joined.
  if (locators.metatraffic_multicast) {
    data.metatraffic_multicast_locator = Locator::udp_v4(kSpdpMulticastGroup, domain_port);
  }
  data.domain_id = domain_id;
  // The two sets differ only in the security bits.
  data.builtin_endpoint_set = config.security_enabled ? kSecureBuiltinEndpointSet : kBuiltinEndpointSet;
  data.lease_duration = announced_lease(config.lease_duration);
  data.user_data = config.user_data;
  return data;
}

}  // namespace trellic_dcps::runtime
