#pragma once

// Finds a peer's announcement in a received datagram.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "trellic/rtps/discovery_data/participant_data.hpp"
#include "trellic/rtps/endpoints/submessage_interpreter.hpp"
#include "trellic/rtps/wire/wire_error.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_discovery::spdp {

using trellic_rtps::WireError;
using trellic_rtps::participant_data::ParticipantBuiltinTopicData;
using trellic_rtps::submessage_interpreter::ReaderBound;
using trellic_rtps::submessage_interpreter::SubmessageContext;
using trellic_rtps::submessages::DataSubmessage;
using trellic_rtps::wire_types::GuidPrefix;
using trellic_rtps::wire_types::VendorId;

struct SpdpParseError {
  enum class Kind : std::uint8_t {
    Wire,               // the datagram, or an announcement in it, does not decode
    NoParticipantData,  // no DATA of the SPDP writer with a readable payload
  };
  Kind kind;
  std::optional<WireError> wire;  // present exactly for Kind::Wire

  static SpdpParseError from_wire(WireError error) { return {Kind::Wire, error}; }
  static SpdpParseError no_participant_data() { return {Kind::NoParticipantData, std::nullopt}; }
};

// An announcement as received: the participant data and the RTPS header that
// carried it.
struct SpdpAnnouncement {
  ParticipantBuiltinTopicData data;
  GuidPrefix sender;
  VendorId vendor_id{};
};

class SpdpReader {
 public:
  // Whether the submessage is a DATA of the SPDP writer.
  static bool addresses(const ReaderBound& input);

  // The announcement that a DATA of the SPDP writer carries, with the
  // context's header prefix and vendor as its sender.
  static std::expected<SpdpAnnouncement, WireError> read_announcement(const SubmessageContext& context,
                                                                      const DataSubmessage& data);

  // The participant that a DATA of the SPDP writer announces as gone
  // (disposed or unregistered): its GUID prefix, which must be the
  // sender's own. None for any other DATA.
  static std::optional<GuidPrefix> read_departure(const SubmessageContext& context, const DataSubmessage& data);

  // The first DATA of the SPDP writer, other than a departure, whose payload
  // decodes. Payloads in an encapsulation the decoder does not read are
  // passed over; any other decoding error ends the search.
  static std::expected<SpdpAnnouncement, SpdpParseError> parse_datagram(std::span<const std::uint8_t> bytes);
};

}  // namespace trellic_discovery::spdp
