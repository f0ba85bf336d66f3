/*
 * Sends and receives participant liveliness pulses on the builtin WLP writer and reader. tick
 * returns at most one datagram per call, draining manually queued pulses before any periodic one,
 * and encode_pulse stamps each pulse with the next sequence number. handle_data records, for each
 * remote participant prefix, the time and kind of its last pulse, up to a fixed number of
 * participants.
 */
#include "trellic/discovery/liveliness/wlp.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "trellic/discovery/builtin_entity_ids.hpp"
#include "trellic/rtps/wire/datagram.hpp"
#include "trellic/rtps/discovery_data/participant_message_data.hpp"
#include "trellic/rtps/wire/shared_bytes.hpp"
#include "trellic/rtps/wire/submessages.hpp"

namespace trellic_discovery::wlp {

using trellic_rtps::SharedBytes;
using trellic_rtps::participant_message_data::ParticipantMessageData;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::kEntityIdParticipant;
using trellic_rtps::wire_types::RtpsHeader;

WlpEndpoint::WlpEndpoint(const GuidPrefix& guid_prefix, std::chrono::nanoseconds period, VendorId vendor_id,
                         SequenceNumber next_sn)
    : period_(period), next_sn_(next_sn), guid_prefix_(guid_prefix), vendor_id_(vendor_id) {}

// A queued manual pulse goes out whatever the period or due time and does not move next_due_.
// Since each call returns one datagram, three queued pulses take three ticks before a periodic one
// can be sent.
std::expected<std::optional<std::vector<std::uint8_t>>, WireError> WlpEndpoint::tick(RuntimeTime now) {
  if (!manual_queue_.empty()) {
    const PulseRequest request = std::move(manual_queue_.front());
    manual_queue_.pop_front();
    auto datagram = encode_pulse(request);
    if (!datagram) return std::unexpected(datagram.error());
    return std::move(*datagram);
  }
  // A period of zero turns periodic pulses off, leaving only manual ones.
  if (period_ == std::chrono::nanoseconds::zero() || now < next_due_) return std::nullopt;
  auto datagram = encode_pulse(PulseRequest{});
  if (!datagram) return std::unexpected(datagram.error());
  // Measured from this tick, so pulses drift later by up to one tick each.
  next_due_ = now + period_;
  return std::move(*datagram);
}

// The GUID sent is the local prefix with the participant entity id. A sequence number is used only
// after the payload encodes, and at the maximum value the pulse fails instead of wrapping.
std::expected<std::vector<std::uint8_t>, WireError> WlpEndpoint::encode_pulse(const PulseRequest& request) {
  ParticipantMessageData message{.participant_guid = Guid{guid_prefix_, kEntityIdParticipant}.to_bytes(),
                                 .kind = request.kind,
                                 .data = request.data};
  auto payload = message.to_cdr(true);
  if (!payload) return std::unexpected(payload.error());
  if (next_sn_ == std::numeric_limits<SequenceNumber>::max()) {
    return std::unexpected(WireError::malformed("wlp sequence overflow"));
  }
  const DataSubmessage data{
      .reader_id = builtin_entity_ids::kWlpReader,
      .writer_id = builtin_entity_ids::kWlpWriter,
      .writer_sn = next_sn_++,
      .payload = SharedBytes(std::move(*payload)),
  };
  const RtpsHeader header{.guid_prefix = guid_prefix_, .version = {2, 5}, .vendor_id = vendor_id_};
  return trellic_rtps::datagram::encode_data_datagram(header, {&data, 1});
}

void WlpEndpoint::queue_manual_pulse(PulseRequest request) { manual_queue_.push_back(std::move(request)); }

// Any DATA from the WLP writer matches, whatever reader id it names.
bool WlpEndpoint::addresses(const ReaderBound& input) {
  return input.data() != nullptr && input.writer_id == builtin_entity_ids::kWlpWriter;
}

// An undecodable payload returns false. Only the first prefix-length bytes of the GUID are used as
// the key. A known participant's entry is overwritten even when the table is full; a new one
// beyond kMaxRemoteParticipants is refused with false.
bool WlpEndpoint::handle_data(const SubmessageContext& context, const DataSubmessage& data, RuntimeTime now) {
  const auto message = ParticipantMessageData::from_cdr(data.payload.span());
  if (!message) return false;
  GuidPrefix key;
  std::copy_n(message->participant_guid.begin(), key.bytes.size(), key.bytes.begin());
  // Some senders leave the prefix zero: the datagram's sender is meant.
  if (key == GuidPrefix{}) key = context.source_prefix;
  if (const auto known = remote_.find(key); known != remote_.end()) {
    known->second = {now, message->kind};
    return true;
  }
  if (remote_.size() >= kMaxRemoteParticipants) return false;
  remote_.emplace(key, RemoteLiveliness{now, message->kind});
  return true;
}


}  // namespace trellic_discovery::wlp
