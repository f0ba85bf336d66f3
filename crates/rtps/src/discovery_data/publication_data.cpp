/*
 * Builds and parses a writer's publication discovery record on top of the shared endpoint helpers.
 * to_pl_cdr_le pushes identity, then QoS as a writer, then the optional type and representation
 * fields, stopping at the first error. from_pl_cdr_le decodes the shared fields and adds the type
 * identifier only for this stack's vendor. inject_pid_shm_locator edits an already encoded
 * little-endian list in place to add one more parameter.
 */
#include "trellic/rtps/discovery_data/publication_data.hpp"

#include "trellic/foundation/endian.hpp"
#include "wire/padding.hpp"
#include "trellic/rtps/wire/parameter_ids.hpp"
#include "trellic/rtps/wire/parameter_list.hpp"
#include "trellic/rtps/wire/parameter_values.hpp"
#include "trellic/rtps/wire/pl_cdr.hpp"

namespace trellic_rtps::publication_data {

using namespace parameter_ids;
using parameter_list::ParameterList;

std::expected<std::vector<std::uint8_t>, WireError> PublicationBuiltinTopicData::to_pl_cdr_le() const {
  ParameterList list;
  if (auto ok = endpoint_data::push_identity(list, *this); !ok) return std::unexpected(ok.error());
  if (auto ok = endpoint_data::push_qos(list, qos, endpoint_data::Announcer::Writer); !ok) {
    return std::unexpected(ok.error());
  }
  if (type_information) list.push(PID_TYPE_INFORMATION, *type_information);
  if (auto ok = endpoint_data::push_optional_identity(list, *this); !ok) return std::unexpected(ok.error());
  if (type_identifier) {
    if (auto ok = endpoint_data::push_type_identifier(list, *type_identifier); !ok) return std::unexpected(ok.error());
  }
  if (!data_representation.empty()) {
    if (auto ok = endpoint_data::push_data_representation(list, data_representation); !ok) {
      return std::unexpected(ok.error());
    }
  }
  return pl_cdr::encode_le(list);
}

std::expected<PublicationBuiltinTopicData, WireError> PublicationBuiltinTopicData::from_pl_cdr_le(
    std::span<const std::uint8_t> bytes, const wire_types::VendorId& sender_vendor) {
  auto decoded = pl_cdr::decode(bytes);
  if (!decoded) return std::unexpected(decoded.error());
  const ParameterList& list = decoded->list;
  const bool little_endian = decoded->little_endian;
  PublicationBuiltinTopicData record;
  if (auto ok = endpoint_data::decode_shared_fields(list, little_endian, endpoint_data::Announcer::Writer, record);
      !ok) {
    return std::unexpected(ok.error());
  }
  record.type_identifier = endpoint_data::decode_type_identifier(list, sender_vendor);
  return record;
}

std::expected<void, WireError> inject_pid_shm_locator(std::vector<std::uint8_t>& encoded,
                                                      std::span<const std::uint8_t> locator) {
  if (encoded.size() < 4) return std::unexpected(WireError::malformed("inject_pid_shm_locator: bytes too short"));
  // The encoded list must end with the sentinel parameter in little-endian form; a list that ends
  // otherwise is refused unchanged.
  const std::size_t sentinel_at = encoded.size() - 4;
  if (!(encoded[sentinel_at] == 0x01 && encoded[sentinel_at + 1] == 0x00 && encoded[sentinel_at + 2] == 0x00 &&
        encoded[sentinel_at + 3] == 0x00)) {
    return std::unexpected(WireError::malformed("inject_pid_shm_locator: missing PID_SENTINEL trailer"));
  }
  if (locator.size() > parameter_list::kMaxParameterValue) {
    return std::unexpected(WireError::malformed("inject_pid_shm_locator: locator > u16::MAX"));
  }
  const std::size_t padded = padding::round_up_4(locator.size());
  // The sentinel is cut off, the new parameter is appended with its length rounded up to 4 and
  // zero padding, and the sentinel is put back so the list still ends properly. For example, a
  // 6-byte locator gets length 8 and two zero bytes.
  encoded.resize(sentinel_at);
  trellic_foundation::endian::append_le(encoded, PID_SHM_LOCATOR);
  trellic_foundation::endian::append_le(encoded, static_cast<std::uint16_t>(padded));
  encoded.insert(encoded.end(), locator.begin(), locator.end());
  encoded.resize(encoded.size() + (padded - locator.size()), 0);
  encoded.insert(encoded.end(), {0x01, 0x00, 0x00, 0x00});
  return {};
}

}  // namespace trellic_rtps::publication_data
