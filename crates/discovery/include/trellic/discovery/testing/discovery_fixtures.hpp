#pragma once

// Small discovery records for the tests: numbered participants with their
// announced locators, and publications and subscriptions of them.

#include <cstdint>
#include <string>

#include "trellic/rtps/discovery_data/participant_data.hpp"
#include "trellic/rtps/discovery_data/publication_data.hpp"
#include "trellic/rtps/discovery_data/subscription_data.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_discovery::testing {

using trellic_rtps::participant_data::ParticipantBuiltinTopicData;
using trellic_rtps::publication_data::PublicationBuiltinTopicData;
using trellic_rtps::subscription_data::SubscriptionBuiltinTopicData;
using trellic_rtps::wire_types::EntityKind;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::GuidPrefix;
using trellic_rtps::wire_types::Locator;

// Every SEDP and SPDP endpoint plus the liveliness ones, as this system announces.
inline constexpr std::uint32_t kFullBuiltinEndpointSet = 0x3C3F;

inline GuidPrefix prefix_of(std::uint8_t id) {
  GuidPrefix prefix;
  prefix.bytes = {0x01, 0x0F, id, 0, 0, 0, 0, 0, 0, 0, 0, id};
  return prefix;
}

// Where participant id listens for metatraffic.
inline Locator metatraffic_locator(std::uint8_t id) { return Locator::udp_v4({127, 0, 0, 1}, 7410u + id); }

inline ParticipantBuiltinTopicData participant(std::uint8_t id) {
  ParticipantBuiltinTopicData data;
  data.guid = Guid{prefix_of(id), trellic_rtps::wire_types::kEntityIdParticipant};
  data.vendor_id = {0x01, 0xF0};
  data.metatraffic_unicast_locator = metatraffic_locator(id);
  data.default_unicast_locator = Locator::udp_v4({127, 0, 0, 1}, 7600u + id);
  data.metatraffic_multicast_locator = Locator::udp_v4({239, 255, 0, 1}, 7400);
  // As its announcement reads back: default before metatraffic, the order they are written in.
  data.unicast_locators = {*data.default_unicast_locator, *data.metatraffic_unicast_locator};
  data.builtin_endpoint_set = kFullBuiltinEndpointSet;
  return data;
}

inline Guid endpoint_of(const GuidPrefix& prefix, std::uint16_t key, EntityKind kind) {
  return Guid{prefix, {{0, static_cast<std::uint8_t>(key >> 8), static_cast<std::uint8_t>(key)}, kind}};
}

inline PublicationBuiltinTopicData publication(const Guid& endpoint, std::string topic = "Chatter") {
  PublicationBuiltinTopicData data;
  data.endpoint_guid = endpoint;
  data.participant_guid = Guid{endpoint.prefix, trellic_rtps::wire_types::kEntityIdParticipant};
  data.topic_name = std::move(topic);
  data.type_name = "std_msgs::msg::String";
  return data;
}

inline SubscriptionBuiltinTopicData subscription(const Guid& endpoint, std::string topic = "Chatter") {
  SubscriptionBuiltinTopicData data;
  data.endpoint_guid = endpoint;
  data.participant_guid = Guid{endpoint.prefix, trellic_rtps::wire_types::kEntityIdParticipant};
  data.topic_name = std::move(topic);
  data.type_name = "std_msgs::msg::String";
  return data;
}

}  // namespace trellic_discovery::testing
