#pragma once

// What publication and subscription data share: the endpoint's identity and
// QoS and the encoding and decoding of the parameters both carry. The
// templates here map the records' identity fields to parameters; the QoS
// travels as one value.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "trellic/rtps/discovery_data/endpoint_qos.hpp"
#include "trellic/rtps/discovery_data/participant_data.hpp"
#include "trellic/rtps/wire/duration.hpp"
#include "trellic/rtps/wire/parameter_ids.hpp"
#include "trellic/rtps/wire/parameter_list.hpp"
#include "trellic/rtps/wire/parameter_values.hpp"
#include "trellic/rtps/wire/wire_error.hpp"
#include "trellic/rtps/wire/wire_types.hpp"
#include "trellic/types/type_identifier.hpp"

namespace trellic_rtps::endpoint_data {

using duration::Duration;
using endpoint_qos::EndpointQos;
using parameter_list::ParameterList;
using trellic_types::type_identifier::TypeIdentifier;
using wire_types::Guid;

// Which record carries the QoS: only publications carry the ownership
// strength and the lifespan.
enum class Announcer { Writer, Reader };

struct EndpointSecurityInfo {
  std::uint32_t endpoint_security_attributes = 0;
  std::uint32_t plugin_endpoint_security_attributes = 0;
  friend bool operator==(const EndpointSecurityInfo&, const EndpointSecurityInfo&) = default;
};

// The readers below take the first parameter with an id; an absent or unusable
// value gives the default.
Guid decode_participant_guid(const ParameterList& list, const Guid& endpoint_guid);
// The QoS parameters; a kind without a name decodes as the default kind.
EndpointQos decode_qos(const ParameterList& list, bool little_endian, Announcer announcer);
std::optional<EndpointSecurityInfo> decode_endpoint_security_info(const ParameterList& list, bool little_endian);
// Read little endian whatever the list's byte order. Nothing when the sender
// is of another vendor (they use the vendor-range id for values of their own),
// when the value does not decode, or when it names no type.
std::optional<TypeIdentifier> decode_type_identifier(const ParameterList& list,
                                                     const wire_types::VendorId& sender_vendor);
std::vector<std::int16_t> decode_data_representation(const ParameterList& list, bool little_endian);
// Absent fails with missing_text; a value that does not decode fails with the
// string decoder's error.
std::expected<std::string, WireError> decode_required_string(const ParameterList& list, std::uint16_t pid,
                                                             bool little_endian, const char* missing_text);

// Durability, reliability, ownership, (writers) ownership strength,
// liveliness, deadline, (writers) lifespan, then partition, user, topic and
// group data, each of these four when it has content.
std::expected<void, WireError> push_qos(ParameterList& list, const EndpointQos& qos, Announcer announcer);
// Writes nothing for an identifier that names no type: peers of other vendors
// read the parameter id as one of their own and would drop the announcement.
std::expected<void, WireError> push_type_identifier(ParameterList& list, const TypeIdentifier& id);
std::expected<void, WireError> push_data_representation(ParameterList& list, std::span<const std::int16_t> ids);

// Participant and endpoint GUID, topic and type name.
template <typename Record>
std::expected<void, WireError> push_identity(ParameterList& list, const Record& r) {
  using namespace parameter_ids;
  using namespace parameter_values;
  push_guid(list, PID_PARTICIPANT_GUID, r.participant_guid);
  push_guid(list, PID_ENDPOINT_GUID, r.endpoint_guid);
  if (auto ok = push_string(list, PID_TOPIC_NAME, r.topic_name); !ok) return ok;
  return push_string(list, PID_TYPE_NAME, r.type_name);
}

// Security info, service instance name, related entity, topic aliases: each when present.
template <typename Record>
std::expected<void, WireError> push_optional_identity(ParameterList& list, const Record& r) {
  using namespace parameter_ids;
  using namespace parameter_values;
  if (r.endpoint_security_info) {
    push_u32s(list, PID_ENDPOINT_SECURITY_INFO,
              {r.endpoint_security_info->endpoint_security_attributes,
               r.endpoint_security_info->plugin_endpoint_security_attributes});
  }
  if (r.service_instance_name) {
    if (auto ok = push_string(list, PID_SERVICE_INSTANCE_NAME, *r.service_instance_name); !ok) return ok;
  }
  if (r.related_entity_guid) push_guid(list, PID_RELATED_ENTITY_GUID, *r.related_entity_guid);
  if (r.topic_aliases) {
    if (auto ok = push_string_list(list, PID_TOPIC_ALIASES, *r.topic_aliases); !ok) return ok;
  }
  return {};
}

// Every field both records share except the type identifier.
template <typename Record>
std::expected<void, WireError> decode_shared_fields(const ParameterList& list, bool little_endian,
                                                    Announcer announcer, Record& r) {
  using namespace parameter_ids;
  using namespace parameter_values;
  auto endpoint = decode_exact_guid(list, PID_ENDPOINT_GUID);
  if (!endpoint) return std::unexpected(WireError::malformed("ENDPOINT_GUID missing or wrong length"));
  r.endpoint_guid = *endpoint;
  r.participant_guid = decode_participant_guid(list, r.endpoint_guid);
  auto topic_name = decode_required_string(list, PID_TOPIC_NAME, little_endian, "TOPIC_NAME missing");
  if (!topic_name) return std::unexpected(topic_name.error());
  r.topic_name = std::move(*topic_name);
  auto type_name = decode_required_string(list, PID_TYPE_NAME, little_endian, "TYPE_NAME missing");
  if (!type_name) return std::unexpected(type_name.error());
  r.type_name = std::move(*type_name);
  r.qos = decode_qos(list, little_endian, announcer);
  r.type_information = whole_value(list, PID_TYPE_INFORMATION);
  r.endpoint_security_info = decode_endpoint_security_info(list, little_endian);
  r.service_instance_name = decode_optional_string(list, PID_SERVICE_INSTANCE_NAME, little_endian);
  r.related_entity_guid = decode_exact_guid(list, PID_RELATED_ENTITY_GUID);
  r.topic_aliases = decode_string_list(list, PID_TOPIC_ALIASES, little_endian);
  r.data_representation = decode_data_representation(list, little_endian);
  r.unicast_locators =
      decode_every_locator(list, {PID_UNICAST_LOCATOR}, little_endian, participant_data::kMaxUnicastLocators);
  return {};
}

}  // namespace trellic_rtps::endpoint_data
