/*
 * Decodes and encodes the QoS, type and representation fields of endpoint discovery records held
 * in a parameter list. Each decode helper looks up one parameter and requires a minimum value
 * length through value_at_least. It reads 32-bit words in the list's byte order and falls back to
 * a default when the parameter is absent or too short; unknown kinds also fall back. decode_qos
 * and push_qos walk the same parameters, and the writer-only ownership strength and lifespan are
 * gated on Announcer. Push helpers append in a fixed order and return the first encoding error.
 */
#include "trellic/rtps/discovery_data/endpoint_data.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "trellic/cdr/buffer.hpp"
#include "trellic/foundation/bounded_reserve.hpp"
#include "trellic/foundation/endian.hpp"
#include "trellic/rtps/wire/value_codecs.hpp"

namespace trellic_rtps::endpoint_data {

namespace endian = trellic_foundation::endian;
using namespace parameter_ids;
using parameter_values::u32_at;
using parameter_values::value_at_least;

// Without a well-formed participant GUID parameter, the participant is taken to share the
// endpoint's prefix, with the participant entity id.
Guid decode_participant_guid(const ParameterList& list, const Guid& endpoint_guid) {
  if (auto guid = parameter_values::decode_exact_guid(list, PID_PARTICIPANT_GUID)) return *guid;
  return Guid{endpoint_guid.prefix, wire_types::kEntityIdParticipant};
}

namespace {

using endpoint_qos::DurabilityKind;
using endpoint_qos::LivelinessKind;
using endpoint_qos::LivelinessQos;
using endpoint_qos::OwnershipKind;
using endpoint_qos::ReliabilityKind;
using endpoint_qos::ReliabilityQos;

DurabilityKind decode_durability(const ParameterList& list, bool little_endian) {
  const auto* value = value_at_least(list, PID_DURABILITY, 4);
  if (value == nullptr) return DurabilityKind::Volatile;
  const std::uint32_t kind = u32_at(*value, 0, little_endian);
  // A kind beyond Persistent is read as Volatile rather than cast into an out-of-range enum value.
  return kind <= std::to_underlying(DurabilityKind::Persistent) ? DurabilityKind{kind} : DurabilityKind::Volatile;
}

// word counts 32-bit words, not bytes, so word 1 starts at byte 4. Seconds are reinterpreted as
// signed; the fraction stays unsigned.
Duration duration_at(const std::vector<std::uint8_t>& value, std::size_t word, bool little_endian) {
  return Duration{static_cast<std::int32_t>(u32_at(value, word, little_endian)),
                  u32_at(value, word + 1, little_endian)};
}

// Without the parameter, the kind is the standard's default: reliable for a
// writer (a stack may leave it out for one), best effort for a reader.
ReliabilityQos decode_reliability(const ParameterList& list, bool little_endian, Announcer announcer) {
  // Twelve bytes hold the kind in word 0 and the max blocking time in words 1 and 2; a shorter
  // value is treated as absent.
  const auto* value = value_at_least(list, PID_RELIABILITY, 12);
  if (value == nullptr) {
    return ReliabilityQos{announcer == Announcer::Writer ? ReliabilityKind::Reliable : ReliabilityKind::BestEffort};
  }
  // Any kind other than Reliable, unknown ones included, is read as best effort.
  const bool reliable = u32_at(*value, 0, little_endian) == std::to_underlying(ReliabilityKind::Reliable);
  return ReliabilityQos{reliable ? ReliabilityKind::Reliable : ReliabilityKind::BestEffort,
                        duration_at(*value, 1, little_endian)};
}

OwnershipKind decode_ownership(const ParameterList& list, bool little_endian) {
  const auto* value = value_at_least(list, PID_OWNERSHIP, 4);
  if (value == nullptr) return OwnershipKind::Shared;
  // Only the exact Exclusive value gives exclusive ownership; every other value is shared.
  const bool exclusive = u32_at(*value, 0, little_endian) == std::to_underlying(OwnershipKind::Exclusive);
  return exclusive ? OwnershipKind::Exclusive : OwnershipKind::Shared;
}

LivelinessQos decode_liveliness(const ParameterList& list, bool little_endian) {
  const auto* value = value_at_least(list, PID_LIVELINESS, 12);
  if (value == nullptr) return LivelinessQos{};
  const std::uint32_t kind = u32_at(*value, 0, little_endian);
  // An unknown liveliness kind falls back to Automatic, while the lease duration is still read.
  return LivelinessQos{
      kind <= std::to_underlying(LivelinessKind::ManualByTopic) ? LivelinessKind{kind} : LivelinessKind::Automatic,
      duration_at(*value, 1, little_endian)};
}

Duration decode_duration(const ParameterList& list, std::uint16_t pid, bool little_endian) {
  const auto* value = value_at_least(list, pid, 8);
  // An absent or short value means infinite, so a missing deadline or lifespan imposes no limit.
  return value == nullptr ? duration::kInfinite : duration_at(*value, 0, little_endian);
}

void push_kind_and_duration(ParameterList& list, std::uint16_t pid, std::uint32_t kind, Duration duration) {
  parameter_values::push_u32s(list, pid, {kind, static_cast<std::uint32_t>(duration.seconds), duration.fraction});
}

}  // namespace

EndpointQos decode_qos(const ParameterList& list, bool little_endian, Announcer announcer) {
  using namespace parameter_values;
  EndpointQos qos;
  qos.durability = decode_durability(list, little_endian);
  qos.reliability = decode_reliability(list, little_endian, announcer);
  qos.ownership = decode_ownership(list, little_endian);
  qos.liveliness = decode_liveliness(list, little_endian);
  qos.deadline = decode_duration(list, PID_DEADLINE, little_endian);
  // A partition list that fails to decode is treated the same as no partition.
  qos.partition = decode_string_list(list, PID_PARTITION, little_endian).value_or(std::vector<std::string>{});
  qos.user_data = decode_octet_seq_or_empty(list, PID_USER_DATA, little_endian);
  qos.topic_data = decode_octet_seq_or_empty(list, PID_TOPIC_DATA, little_endian);
  qos.group_data = decode_octet_seq_or_empty(list, PID_GROUP_DATA, little_endian);
  if (announcer == Announcer::Writer) {
    // When absent, ownership strength keeps the EndpointQos default; the u32 is reinterpreted as
    // signed.
    if (const auto* value = value_at_least(list, PID_OWNERSHIP_STRENGTH, 4)) {
      qos.ownership_strength = static_cast<std::int32_t>(u32_at(*value, 0, little_endian));
    }
    qos.lifespan = decode_duration(list, PID_LIFESPAN, little_endian);
  }
  return qos;
}

std::expected<void, WireError> push_qos(ParameterList& list, const EndpointQos& qos, Announcer announcer) {
  using namespace parameter_values;
  // Durability, reliability, ownership and liveliness are always written, even at default values;
  // only the sequence fields are left out when empty.
  push_u32s(list, PID_DURABILITY, {std::to_underlying(qos.durability)});
  push_kind_and_duration(list, PID_RELIABILITY, std::to_underlying(qos.reliability.kind),
                         qos.reliability.max_blocking_time);
  push_u32s(list, PID_OWNERSHIP, {std::to_underlying(qos.ownership)});
  if (announcer == Announcer::Writer) {
    push_u32s(list, PID_OWNERSHIP_STRENGTH, {static_cast<std::uint32_t>(qos.ownership_strength)});
  }
  push_kind_and_duration(list, PID_LIVELINESS, std::to_underlying(qos.liveliness.kind), qos.liveliness.lease_duration);
  push_duration(list, PID_DEADLINE, qos.deadline);
  if (announcer == Announcer::Writer) push_duration(list, PID_LIFESPAN, qos.lifespan);
  if (!qos.partition.empty()) {
    // The first failing push ends the call, and the parameters already pushed stay in the list.
    if (auto ok = push_string_list(list, PID_PARTITION, qos.partition); !ok) return ok;
  }
  if (!qos.user_data.empty()) {
    if (auto ok = push_octet_seq(list, PID_USER_DATA, qos.user_data); !ok) return ok;
  }
  if (!qos.topic_data.empty()) {
    if (auto ok = push_octet_seq(list, PID_TOPIC_DATA, qos.topic_data); !ok) return ok;
  }
  if (!qos.group_data.empty()) {
    if (auto ok = push_octet_seq(list, PID_GROUP_DATA, qos.group_data); !ok) return ok;
  }
  return {};
}

std::optional<EndpointSecurityInfo> decode_endpoint_security_info(const ParameterList& list, bool little_endian) {
  const auto* value = value_at_least(list, PID_ENDPOINT_SECURITY_INFO, 8);
  if (value == nullptr) return std::nullopt;
  return EndpointSecurityInfo{u32_at(*value, 0, little_endian), u32_at(*value, 1, little_endian)};
}

std::optional<TypeIdentifier> decode_type_identifier(const ParameterList& list,
                                                     const wire_types::VendorId& sender_vendor) {
  // A type identifier is read only from peers carrying this stack's vendor id; another vendor's
  // parameter with this id is ignored.
  if (sender_vendor != wire_types::kTrellicVendorId) return std::nullopt;
  const auto* parameter = list.find(PID_TYPE_IDENTIFIER);
  if (parameter == nullptr) return std::nullopt;
  // The value is read with the same flag push_type_identifier writes with, independent of the
  // list's own byte order.
  trellic_cdr::buffer::BufferReader reader(parameter->value, true);
  auto id = TypeIdentifier::decode_with_depth(reader, 0);
  // A failed decode and the None discriminator both count as no identifier.
  if (!id || id->discriminator() == trellic_types::type_identifier::kDiscriminatorNone) return std::nullopt;
  return std::move(*id);
}

std::vector<std::int16_t> decode_data_representation(const ParameterList& list, bool little_endian) {
  const auto* value = value_at_least(list, PID_DATA_REPRESENTATION, 4);
  if (value == nullptr) return {};
  // A count beyond the octets is cut to the ids actually present.
  const std::uint64_t present = (value->size() - 4) / 2;
  const std::uint64_t count = std::min<std::uint64_t>(u32_at(*value, 0, little_endian), present);
  std::vector<std::int16_t> ids;
  trellic_foundation::reserve_bounded(ids, count, present);
  for (std::size_t i = 0; i < count; ++i) {
    ids.push_back(static_cast<std::int16_t>(endian::load<std::uint16_t>(value->data() + 4 + 2 * i, little_endian)));
  }
  return ids;
}

std::expected<std::string, WireError> decode_required_string(const ParameterList& list, std::uint16_t pid,
                                                             bool little_endian, const char* missing_text) {
  const auto* parameter = list.find(pid);
  // Unlike the optional fields, a missing required string is an error that carries the caller's
  // text.
  if (parameter == nullptr) return std::unexpected(WireError::malformed(missing_text));
  return publication_data::decode_cdr_string(parameter->value, little_endian);
}

std::expected<void, WireError> push_type_identifier(ParameterList& list, const TypeIdentifier& id) {
  // A None identifier writes no parameter at all, which the decoder also reads as no identifier.
  if (id.discriminator() == trellic_types::type_identifier::kDiscriminatorNone) return {};
  // A fresh writer, so alignment counts from the start of the value.
  trellic_cdr::buffer::BufferWriter writer(true);
  if (!id.encode_into(writer)) return std::unexpected(WireError::malformed("type_identifier encoding failed"));
  list.push(PID_TYPE_IDENTIFIER, writer.take_bytes());
  return {};
}

std::expected<void, WireError> push_data_representation(ParameterList& list, std::span<const std::int16_t> ids) {
  // The count is written as a u32, so more ids than that cannot be announced.
  if (ids.size() > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(WireError::malformed("data_representation length exceeds u32::MAX"));
  }
  std::vector<std::uint8_t> value;
  value.reserve(4 + 2 * ids.size());
  // The count and ids are written little endian, whatever order the record was read in.
  endian::append_le(value, static_cast<std::uint32_t>(ids.size()));
  for (std::int16_t id : ids) endian::append_le(value, id);
  list.push(PID_DATA_REPRESENTATION, std::move(value));  // the list pads the end
  return {};
}

}  // namespace trellic_rtps::endpoint_data
