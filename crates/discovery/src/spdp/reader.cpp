#include "crates/discovery/src/spdp/reader.hpp"

#include <variant>

#include "crates/discovery/src/builtin_entity_ids.hpp"
#include "crates/rtps/src/datagram.hpp"
#include "crates/rtps/src/submessages.hpp"

namespace trellic_discovery::spdp {

using trellic_rtps::WireErrorKind;
using trellic_rtps::submessages::DataSubmessage;

std::expected<SpdpAnnouncement, SpdpParseError> SpdpReader::parse_datagram(std::span<const std::uint8_t> bytes) {
  auto datagram = trellic_rtps::datagram::decode_datagram(bytes);
  if (!datagram) return std::unexpected(SpdpParseError::from_wire(datagram.error()));
  for (const auto& submessage : datagram->submessages) {
    const auto* data = std::get_if<DataSubmessage>(&submessage);
    if (data == nullptr || data->writer_id != builtin_entity_ids::kSpdpWriter) continue;
    auto participant = ParticipantBuiltinTopicData::from_pl_cdr_le(data->payload.span());
    if (participant) {
      return SpdpAnnouncement{std::move(*participant), datagram->guid_prefix, datagram->vendor_id};
    }
    if (participant.error().kind == WireErrorKind::UnsupportedEncapsulation) continue;
    return std::unexpected(SpdpParseError::from_wire(participant.error()));
  }
  return std::unexpected(SpdpParseError::no_participant_data());
}

}  // namespace trellic_discovery::spdp
