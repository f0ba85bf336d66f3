/*
 * Decodes SPDP DATA submessages into either a departure or an announcement. Once a reader has
 * produced a result, or a decoding error other than an unsupported encapsulation, ended_ makes
 * every later call return nothing.
 */
#include "trellic/discovery/spdp/reader.hpp"

#include <utility>

#include "trellic/discovery/builtin_entity_ids.hpp"
#include "trellic/discovery/departure/departure.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"

namespace trellic_discovery::spdp {

using trellic_rtps::WireErrorKind;
using trellic_rtps::metrics::count_refusal;
using trellic_rtps::metrics::Refusal;

bool SpdpReader::addresses(const ReaderBound& input) {
  return input.data() != nullptr && input.writer_id == builtin_entity_ids::kSpdpWriter;
}

std::optional<std::expected<SpdpMessage, WireError>> SpdpReader::handle(const SubmessageContext& context,
                                                                        const DataSubmessage& data) {
  if (ended_) return std::nullopt;
  // A departure's key would decode as participant data of its own.
  if (const auto gone = departure::departed(data, departure::kPidParticipantGuid)) {
    // A departure is accepted only for the prefix of the header that carried it. One naming
    // another participant is refused and leaves the reader open.
    if (gone->prefix != context.source_prefix) {
      count_refusal(Refusal::kForeignDeparture);
      return std::nullopt;
    }
    ended_ = true;
    return SpdpDeparture{.participant = gone->prefix, .sequence = data.writer_sn};
  }
  auto participant = ParticipantBuiltinTopicData::from_pl_cdr_le(data.payload.span());
  if (!participant) {
    count_refusal(Refusal::kUndecodableParticipant);
    // An unsupported encapsulation is counted but skipped without ending the reader, so a later
    // submessage can still be handled.
    if (participant.error().kind == WireErrorKind::UnsupportedEncapsulation) return std::nullopt;
    ended_ = true;
    return std::unexpected(participant.error());
  }
  ended_ = true;
  return SpdpAnnouncement{std::move(*participant), context.source_prefix, context.source_vendor, data.writer_sn};
}

}  // namespace trellic_discovery::spdp
