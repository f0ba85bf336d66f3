#pragma once

// Subscription discovery data: what SEDP announces for each reader, with the
// content filter a reader may carry.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "trellic/rtps/wire/duration.hpp"
#include "trellic/rtps/discovery_data/endpoint_data.hpp"
#include "trellic/rtps/discovery_data/endpoint_qos.hpp"
#include "trellic/rtps/wire/wire_error.hpp"
#include "trellic/rtps/wire/wire_types.hpp"
#include "trellic/types/type_identifier.hpp"

namespace trellic_rtps::subscription_data {

struct ContentFilterProperty {
  std::string content_filtered_topic_name;
  std::string related_topic_name;
  std::string filter_class_name;
  std::string filter_expression;
  std::vector<std::string> expression_parameters;
  friend bool operator==(const ContentFilterProperty&, const ContentFilterProperty&) = default;
};

// The four texts as padded CDR strings, then the parameters as a string list.
std::expected<std::vector<std::uint8_t>, WireError> encode_content_filter_property_le(
    const ContentFilterProperty& filter);
// Nothing when any part is unusable: the subscription then has no filter.
std::optional<ContentFilterProperty> decode_content_filter_property(std::span<const std::uint8_t> bytes,
                                                                    bool little_endian);

struct SubscriptionBuiltinTopicData {
  wire_types::Guid endpoint_guid;
  wire_types::Guid participant_guid;
  std::string topic_name;
  std::string type_name;
  endpoint_qos::EndpointQos qos;  // its writer-only values are neither written nor read
  // Kept as the parameter value, padding included.
  std::optional<std::vector<std::uint8_t>> type_information;
  std::optional<ContentFilterProperty> content_filter;
  std::optional<endpoint_data::EndpointSecurityInfo> endpoint_security_info;
  std::optional<std::string> service_instance_name;
  std::optional<wire_types::Guid> related_entity_guid;
  std::optional<std::vector<std::string>> topic_aliases;
  // Discriminator 0 names no type: it is not written, and an absent or
  // undecodable identifier, or one from a sender of another vendor, reads
  // back as it.
  trellic_types::type_identifier::TypeIdentifier type_identifier;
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
  static std::expected<SubscriptionBuiltinTopicData, WireError> from_pl_cdr_le(
      std::span<const std::uint8_t> bytes, const wire_types::VendorId& sender_vendor = wire_types::kTrellicVendorId);

  friend bool operator==(const SubscriptionBuiltinTopicData&, const SubscriptionBuiltinTopicData&) = default;
};

}  // namespace trellic_rtps::subscription_data
