#pragma once

// The samples of the four builtin topics: what discovery found about
// participants, topics, publications and subscriptions, reduced to what an
// application reads. Not the discovery records of the same names that SPDP
// and SEDP exchange; each sample is built from one of those and encodes
// itself compactly: little endian, no alignment, no padding, no
// encapsulation header.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "trellic/dcps/builtin/dds_type.hpp"
#include "trellic/rtps/discovery_data/endpoint_qos.hpp"
#include "trellic/rtps/discovery_data/publication_data.hpp"
#include "trellic/rtps/discovery_data/subscription_data.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_dcps::builtin_topics {

using dds_type::EncodeResult;
using trellic_rtps::endpoint_qos::EndpointQos;
using trellic_rtps::wire_types::Guid;

// Filled by the discovery path from a participant announcement.
struct ParticipantBuiltinTopicData {
  Guid key;
  std::vector<std::uint8_t> user_data;

  // key, user data.
  EncodeResult encode(std::vector<std::uint8_t>& output) const;
  friend bool operator==(const ParticipantBuiltinTopicData&, const ParticipantBuiltinTopicData&) = default;
};

struct TopicBuiltinTopicData {
  Guid key;  // derived from the topic name and type name
  std::string name;
  std::string type_name;
  trellic_rtps::endpoint_qos::DurabilityKind durability = trellic_rtps::endpoint_qos::DurabilityKind::Volatile;
  trellic_rtps::endpoint_qos::ReliabilityKind reliability = trellic_rtps::endpoint_qos::ReliabilityKind::BestEffort;

  static TopicBuiltinTopicData from_publication(
      const trellic_rtps::publication_data::PublicationBuiltinTopicData& publication);
  static TopicBuiltinTopicData from_subscription(
      const trellic_rtps::subscription_data::SubscriptionBuiltinTopicData& subscription);

  // key, name, type name, durability, reliability.
  EncodeResult encode(std::vector<std::uint8_t>& output) const;
  friend bool operator==(const TopicBuiltinTopicData&, const TopicBuiltinTopicData&) = default;
};

// The encoding keeps of the QoS the durability, reliability and ownership
// kinds, the ownership strength, the seconds words of the liveliness lease,
// deadline and lifespan (bit for bit: infinite stays 0x7FFFFFFF), and the
// partition.
struct PublicationBuiltinTopicData {
  Guid key;
  Guid participant_key;
  std::string topic_name;
  std::string type_name;
  EndpointQos qos;

  static PublicationBuiltinTopicData from_wire(
      const trellic_rtps::publication_data::PublicationBuiltinTopicData& publication);

  // Keys, names, the three kinds as one octet each, strength, lease,
  // deadline, lifespan, partition.
  EncodeResult encode(std::vector<std::uint8_t>& output) const;
  friend bool operator==(const PublicationBuiltinTopicData&, const PublicationBuiltinTopicData&) = default;
};

// As a publication sample, without ownership strength and lifespan.
struct SubscriptionBuiltinTopicData {
  Guid key;
  Guid participant_key;
  std::string topic_name;
  std::string type_name;
  EndpointQos qos;

  static SubscriptionBuiltinTopicData from_wire(
      const trellic_rtps::subscription_data::SubscriptionBuiltinTopicData& subscription);

  // Keys, names, the three kinds as one octet each, lease, deadline, partition.
  EncodeResult encode(std::vector<std::uint8_t>& output) const;
  friend bool operator==(const SubscriptionBuiltinTopicData&, const SubscriptionBuiltinTopicData&) = default;
};

// A 32-bit count, then each text as a 32-bit octet count and its octets.
EncodeResult encode_string_seq_le(std::span<const std::string> texts, std::vector<std::uint8_t>& output);

}  // namespace trellic_dcps::builtin_topics
