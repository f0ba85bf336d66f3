#pragma once

// What the participant announces about itself in every SPDP beacon.

#include <cstdint>
#include <optional>

#include "trellic/dcps/runtime/runtime_config.hpp"
#include "trellic/rtps/wire/duration.hpp"
#include "trellic/rtps/discovery_data/participant_data.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_dcps::runtime {

// Participant, publications and subscriptions announcers and detectors,
// participant-message writer and reader, TypeLookup request writer and reader.
inline constexpr std::uint32_t kBuiltinEndpointSet = 0x00003C3F;
// The same with the DDS-Security builtin endpoints (bits 16-27).
inline constexpr std::uint32_t kSecureBuiltinEndpointSet = 0x0FFF3C3F;

struct AnnouncedLocators {
  trellic_rtps::wire_types::Locator default_unicast;      // of the user socket
  trellic_rtps::wire_types::Locator metatraffic_unicast;  // of the metatraffic receiver
  // Of the user multicast receiver, when it is open; announced to our own
  // vendor's participants only (shared_multicast_locator).
  std::optional<trellic_rtps::wire_types::Locator> shared_multicast;
  // Whether the SPDP group was joined: only then is it announced.
  bool metatraffic_multicast = true;
};

// Seconds saturate at 0x7FFFFFFF; the fraction is floor(nanos * 2^32 / 10^9).
trellic_rtps::duration::Duration announced_lease(ConfigDuration lease);

trellic_rtps::participant_data::ParticipantBuiltinTopicData local_participant_data(
    const trellic_rtps::wire_types::GuidPrefix& prefix, std::uint32_t domain_id, std::uint16_t domain_port,
    const AnnouncedLocators& locators, const RuntimeConfig& config);

}  // namespace trellic_dcps::runtime
