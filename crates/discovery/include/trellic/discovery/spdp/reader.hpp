#pragma once

// Finds a peer's announcement, or its departure, among the submessages of a
// received datagram.

#include <expected>
#include <optional>
#include <variant>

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
using trellic_rtps::wire_types::SequenceNumber;
using trellic_rtps::wire_types::VendorId;

// An announcement as received: the participant data and the RTPS header that
// carried it.
struct SpdpAnnouncement {
  ParticipantBuiltinTopicData data;
  GuidPrefix sender;
  VendorId vendor_id{};
  SequenceNumber sequence = 0;  // of the SPDP writer's DATA that carried it
};

// A participant that announced (disposed or unregistered) itself as gone.
struct SpdpDeparture {
  GuidPrefix participant;
  SequenceNumber sequence = 0;  // of the SPDP writer's DATA that carried it

  friend bool operator==(const SpdpDeparture&, const SpdpDeparture&) = default;
};

using SpdpMessage = std::variant<SpdpAnnouncement, SpdpDeparture>;

// Reads the DATA of the SPDP writer of one datagram, in wire order; a new
// reader for each datagram.
class SpdpReader {
 public:
  // Whether the submessage is a DATA of the SPDP writer.
  static bool addresses(const ReaderBound& input);

  // The first departure of the sender or announcement whose payload decodes
  // is returned and ends the reading; so does a payload that fails to decode,
  // as its error, unless its encapsulation is one the decoder does not read:
  // that one is passed over, as is a departure naming another participant
  // than the sender; both counted as refused. Nothing once the reading has
  // ended.
  std::optional<std::expected<SpdpMessage, WireError>> handle(const SubmessageContext& context,
                                                              const DataSubmessage& data);

 private:
  bool ended_ = false;
};

}  // namespace trellic_discovery::spdp
