/*
 * Encodes and decodes a participant's discovery record as a parameter list. to_pl_cdr_le always
 * pushes the version, vendor, GUID, endpoint set and lease duration, pushes the other fields only
 * when set, and hands the list to pl_cdr::encode_le. from_pl_cdr_le takes the byte order
 * pl_cdr::decode reports and requires only the participant GUID. Every other field keeps its
 * default when its parameter is absent or the wrong size.
 */
#include "trellic/rtps/discovery_data/participant_data.hpp"

#include "trellic/rtps/wire/parameter_ids.hpp"
#include "trellic/rtps/wire/parameter_list.hpp"
#include "trellic/rtps/wire/parameter_values.hpp"
#include "trellic/rtps/wire/pl_cdr.hpp"

namespace trellic_rtps::participant_data {

using namespace parameter_ids;
using namespace parameter_values;
using wire_types::Locator;

namespace {

// A set locator is pushed in its little-endian byte form; an unset one writes no parameter.
void push_locator(ParameterList& list, std::uint16_t pid, const std::optional<Locator>& locator) {
  if (!locator) return;
  const auto bytes = locator->to_bytes(true);
  list.push(pid, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// Tokens are pushed as opaque bytes, and from_pl_cdr_le reads them back as whole values.
void push_token(ParameterList& list, std::uint16_t pid, const std::optional<std::vector<std::uint8_t>>& token) {
  if (token) list.push(pid, *token);
}

// Reads N words from the start of the value. A value shorter than 4*N bytes gives nullopt, while
// extra bytes are ignored.
template <std::size_t N>
std::optional<std::array<std::uint32_t, N>> decode_words(const ParameterList& list, std::uint16_t pid,
                                                         bool little_endian) {
  const auto* value = value_at_least(list, pid, 4 * N);
  if (value == nullptr) return std::nullopt;
  std::array<std::uint32_t, N> words{};
  for (std::size_t i = 0; i < N; ++i) words[i] = u32_at(*value, i, little_endian);
  return words;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, WireError> ParticipantBuiltinTopicData::to_pl_cdr_le() const {
  ParameterList list;
  // Protocol version and vendor id are padded with two zero octets to fill four bytes.
  list.push(PID_PROTOCOL_VERSION, {protocol_version.major, protocol_version.minor, 0, 0});
  list.push(PID_VENDOR_ID, {vendor_id[0], vendor_id[1], 0, 0});
  push_guid(list, PID_PARTICIPANT_GUID, guid);
  push_locator(list, PID_DEFAULT_UNICAST_LOCATOR, default_unicast_locator);
  push_locator(list, PID_DEFAULT_MULTICAST_LOCATOR, default_multicast_locator);
  push_locator(list, PID_METATRAFFIC_UNICAST_LOCATOR, metatraffic_unicast_locator);
  push_locator(list, PID_METATRAFFIC_MULTICAST_LOCATOR, metatraffic_multicast_locator);
  push_locator(list, PID_SHARED_MULTICAST_LOCATOR, shared_multicast_locator);
  if (domain_id) push_u32s(list, PID_DOMAIN_ID, {*domain_id});
  push_u32s(list, PID_BUILTIN_ENDPOINT_SET, {builtin_endpoint_set});
  push_duration(list, PID_PARTICIPANT_LEASE_DURATION, lease_duration);
  // The push result is discarded, so the rest of the record is encoded regardless.
  if (!user_data.empty()) (void)push_octet_seq(list, PID_USER_DATA, user_data);  // left out when too long
  push_token(list, PID_IDENTITY_TOKEN, identity_token);
  push_token(list, PID_PERMISSIONS_TOKEN, permissions_token);
  push_token(list, PID_IDENTITY_STATUS_TOKEN, identity_status_token);
  if (digital_signature_algo_info) {
    push_u32s(list, PID_PARTICIPANT_SECURITY_DIGITAL_SIGNATURE_ALGO_INFO, *digital_signature_algo_info);
  }
  if (key_establishment_algo_info) {
    push_u32s(list, PID_PARTICIPANT_SECURITY_KEY_ESTABLISHMENT_ALGO_INFO, *key_establishment_algo_info);
  }
  if (symmetric_cipher_algo_info) {
    push_u32s(list, PID_PARTICIPANT_SECURITY_SYMMETRIC_CIPHER_ALGO_INFO, *symmetric_cipher_algo_info);
  }
  if (!properties.empty()) {
    // Properties that fail to encode are left out without failing the record.
    if (auto value = properties.encode(true)) list.push(PID_PROPERTY_LIST, std::move(*value));
  }
  return pl_cdr::encode_le(list);
}

std::expected<ParticipantBuiltinTopicData, WireError> ParticipantBuiltinTopicData::from_pl_cdr_le(
    std::span<const std::uint8_t> bytes) {
  auto decoded = pl_cdr::decode(bytes);
  if (!decoded) return std::unexpected(decoded.error());
  const ParameterList& list = decoded->list;
  const bool little_endian = decoded->little_endian;

  ParticipantBuiltinTopicData record;
  auto guid = decode_exact_guid(list, PID_PARTICIPANT_GUID);
  // The GUID is the only required field; without it the whole record is rejected.
  if (!guid) return std::unexpected(WireError::malformed("PARTICIPANT_GUID missing or wrong length"));
  record.guid = *guid;
  // Only the first two octets are read, and any padding is ignored.
  if (const auto* value = value_at_least(list, PID_PROTOCOL_VERSION, 2)) {
    record.protocol_version = {(*value)[0], (*value)[1]};
  }
  if (const auto* value = value_at_least(list, PID_VENDOR_ID, 2)) record.vendor_id = {(*value)[0], (*value)[1]};
  record.default_unicast_locator = decode_locator(list, PID_DEFAULT_UNICAST_LOCATOR, little_endian);
  record.default_multicast_locator = decode_locator(list, PID_DEFAULT_MULTICAST_LOCATOR, little_endian);
  record.metatraffic_unicast_locator = decode_locator(list, PID_METATRAFFIC_UNICAST_LOCATOR, little_endian);
  record.metatraffic_multicast_locator = decode_locator(list, PID_METATRAFFIC_MULTICAST_LOCATOR, little_endian);
  // Another vendor's parameter of the same id means something else.
  if (record.vendor_id == wire_types::kTrellicVendorId) {
    // This field stays unset for every other vendor.
    record.shared_multicast_locator = decode_locator(list, PID_SHARED_MULTICAST_LOCATOR, little_endian);
  }
  // Collects every unicast locator listed under either id, up to kMaxUnicastLocators, whereas the
  // single fields above hold one each.
  record.unicast_locators = decode_every_locator(list, {PID_DEFAULT_UNICAST_LOCATOR, PID_METATRAFFIC_UNICAST_LOCATOR},
                                                 little_endian, kMaxUnicastLocators);
  // Domain id and endpoint set need exactly 4 bytes; any other length leaves domain_id unset and
  // the endpoint set at its default.
  if (const auto* value = value_exactly(list, PID_DOMAIN_ID, 4)) record.domain_id = u32_at(*value, 0, little_endian);
  if (const auto* value = value_exactly(list, PID_BUILTIN_ENDPOINT_SET, 4)) {
    record.builtin_endpoint_set = u32_at(*value, 0, little_endian);
  }
  // Read in the list's byte order, like every other number of the list.
  if (const auto* value = value_exactly(list, PID_PARTICIPANT_LEASE_DURATION, 8)) {
    record.lease_duration = {static_cast<std::int32_t>(u32_at(*value, 0, little_endian)),
                             u32_at(*value, 1, little_endian)};
  }
  record.user_data = decode_octet_seq_or_empty(list, PID_USER_DATA, little_endian);
  if (const auto* parameter = list.find(PID_PROPERTY_LIST)) {
    // A property list that fails to decode is dropped, leaving properties empty, and the record is
    // still returned.
    if (auto properties = property_list::WirePropertyList::decode(parameter->value, little_endian)) {
      record.properties = std::move(*properties);
    }
  }
  record.identity_token = whole_value(list, PID_IDENTITY_TOKEN);
  record.permissions_token = whole_value(list, PID_PERMISSIONS_TOKEN);
  record.identity_status_token = whole_value(list, PID_IDENTITY_STATUS_TOKEN);
  // The algorithm infos take 4, 2 and 4 words; a shorter value leaves that info unset.
  record.digital_signature_algo_info =
      decode_words<4>(list, PID_PARTICIPANT_SECURITY_DIGITAL_SIGNATURE_ALGO_INFO, little_endian);
  record.key_establishment_algo_info =
      decode_words<2>(list, PID_PARTICIPANT_SECURITY_KEY_ESTABLISHMENT_ALGO_INFO, little_endian);
  record.symmetric_cipher_algo_info =
      decode_words<4>(list, PID_PARTICIPANT_SECURITY_SYMMETRIC_CIPHER_ALGO_INFO, little_endian);
  return record;
}

}  // namespace trellic_rtps::participant_data
