#include "trellic/discovery/spdp/reader.hpp"

#include <optional>

#include "trellic/discovery/builtin_entity_ids.hpp"
#include "trellic/discovery/departure/departure.hpp"
#include "trellic/rtps/wire/datagram.hpp"
#include "trellic/rtps/wire/submessages.hpp"

namespace trellic_discovery::spdp {

using trellic_rtps::WireErrorKind;

bool SpdpReader::addresses(const ReaderBound& input) {
  return input.data() != nullptr && input.writer_id == builtin_entity_ids::kSpdpWriter;
}

std::expected<SpdpAnnouncement, WireError> SpdpReader::read_announcement(const SubmessageContext& context,
                                                                         const DataSubmessage& data) {
  auto participant = ParticipantBuiltinTopicData::from_pl_cdr_le(data.payload.span());
  if (!participant) return std::unexpected(participant.error());
  return SpdpAnnouncement{std::move(*participant), context.source_prefix, context.source_vendor};
}

std::optional<GuidPrefix> SpdpReader::read_departure(const SubmessageContext& context, const DataSubmessage& data) {
  const auto gone = departure::departed(data, departure::kPidParticipantGuid);
  if (!gone || gone->prefix != context.source_prefix) return std::nullopt;
  return gone->prefix;
}

std::expected<SpdpAnnouncement, SpdpParseError> SpdpReader::parse_datagram(std::span<const std::uint8_t> bytes) {
  auto datagram = trellic_rtps::datagram::decode_datagram(bytes);
  if (!datagram) return std::unexpected(SpdpParseError::from_wire(datagram.error()));
  std::optional<std::expected<SpdpAnnouncement, SpdpParseError>> found;
  trellic_rtps::submessage_interpreter::interpret(
      *datagram,
      [&](const SubmessageContext& context, const ReaderBound& input) {
        if (found || !addresses(input)) return;
        // A departure's key would decode as participant data of its own.
        if (departure::departed(*input.data(), departure::kPidParticipantGuid)) return;
        auto announcement = read_announcement(context, *input.data());
        if (announcement) {
          found = std::move(*announcement);
        } else if (announcement.error().kind != WireErrorKind::UnsupportedEncapsulation) {
          found = std::unexpected(SpdpParseError::from_wire(announcement.error()));
        }
      },
      [](const SubmessageContext&, const auto&) {});
  if (!found) return std::unexpected(SpdpParseError::no_participant_data());
  return std::move(*found);
}

}  // namespace trellic_discovery::spdp
