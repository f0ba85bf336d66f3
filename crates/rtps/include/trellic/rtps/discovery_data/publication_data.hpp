#pragma once

// Publication discovery data: what SEDP announces for each writer.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "trellic/rtps/wire/duration.hpp"
#include "trellic/rtps/discovery_data/endpoint_data.hpp"
#include "trellic/rtps/discovery_data/endpoint_qos.hpp"
#include "trellic/rtps/wire/value_codecs.hpp"
#include "trellic/rtps/wire/wire_error.hpp"
#include "trellic/rtps/wire/wire_types.hpp"
#include "trellic/types/type_identifier.hpp"

namespace trellic_rtps::publication_data {

struct PublicationBuiltinTopicData {
  wire_types::Guid endpoint_guid;
  wire_types::Guid participant_guid;
  std::string topic_name;
  std::string type_name;
  endpoint_qos::EndpointQos qos;  // the ownership strength and lifespan included
  // Kept as the parameter value, padding included.
  std::optional<std::vector<std::uint8_t>> type_information;
  std::optional<endpoint_data::EndpointSecurityInfo> endpoint_security_info;
  std::optional<std::string> service_instance_name;
  std::optional<wire_types::Guid> related_entity_guid;
  std::optional<std::vector<std::string>> topic_aliases;
  // Written only when it names a type; read only from senders of our vendor.
  // Discriminator 0 reads back as absent.
  std::optional<trellic_types::type_identifier::TypeIdentifier> type_identifier;
  std::vector<std::int16_t> data_representation;
  // The endpoint's own unicast locators, every usable one in wire order, at
  // most participant_data::kMaxUnicastLocators: where its datagrams may come
  // from besides its participant's addresses. Read only; never written.
  std::vector<wire_types::Locator> unicast_locators;

  // The encapsulation header 00 03 00 00 and the little-endian parameter list.
  std::expected<std::vector<std::uint8_t>, WireError> to_pl_cdr_le() const;
  // Requires the endpoint GUID, topic name and type name; every other
  // parameter that is absent or unusable takes its default. sender_vendor is
  // the vendor in the header of the datagram that carried the announcement:
  // the type identifier is read only when it is ours.
  static std::expected<PublicationBuiltinTopicData, WireError> from_pl_cdr_le(
      std::span<const std::uint8_t> bytes, const wire_types::VendorId& sender_vendor = wire_types::kTrellicVendorId);

  friend bool operator==(const PublicationBuiltinTopicData&, const PublicationBuiltinTopicData&) = default;
};

// Inserts the vendor parameter that carries a writer's shared-memory locator
// in front of the closing sentinel of an encoded publication. On failure the
// octets are left as they were.
std::expected<void, WireError> inject_pid_shm_locator(std::vector<std::uint8_t>& encoded,
                                                      std::span<const std::uint8_t> locator);

}  // namespace trellic_rtps::publication_data
