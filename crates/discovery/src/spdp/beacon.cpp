/*
 * Builds the local participant's outgoing SPDP datagrams: repeated announcements that carry its
 * data as little-endian PL_CDR, and one final departure datagram. Both take numbers from the same
 * sequence counter, so an announcement and the departure never share a sequence number. Once a
 * departure has been encoded, serialize refuses to produce further announcements.
 */
#include "trellic/discovery/spdp/beacon.hpp"

#include <limits>
#include <utility>

#include "trellic/discovery/builtin_entity_ids.hpp"
#include "trellic/discovery/departure/departure.hpp"
#include "discovery_metrics.hpp"
#include "trellic/rtps/wire/datagram.hpp"
#include "trellic/rtps/wire/shared_bytes.hpp"
#include "trellic/rtps/wire/submessages.hpp"

namespace trellic_discovery::spdp {

using trellic_rtps::SharedBytes;
using trellic_rtps::submessages::DataSubmessage;
using trellic_rtps::wire_types::RtpsHeader;

SpdpBeacon::SpdpBeacon(ParticipantBuiltinTopicData data, VendorId vendor_id, SequenceNumber next_sn)
    : data_(std::move(data)), next_sn_(next_sn), vendor_id_(vendor_id) {}

std::expected<std::vector<std::uint8_t>, WireError> SpdpBeacon::serialize() {
  if (departed_) return std::unexpected(WireError::malformed("spdp beacon after departure"));
  discovery_metrics::discovery_metrics().spdp_announcements_sent->inc();
  auto payload = data_.to_pl_cdr_le();
  if (!payload) return std::unexpected(payload.error());
  // The counter is checked before it is used, so the post-increment below can never wrap. The
  // maximum value itself is never sent.
  if (next_sn_ == std::numeric_limits<SequenceNumber>::max()) {
    return std::unexpected(WireError::malformed("spdp beacon sequence overflow"));
  }
  const SequenceNumber sn = next_sn_++;
  const DataSubmessage data{
      .reader_id = builtin_entity_ids::kSpdpReader,
      .writer_id = builtin_entity_ids::kSpdpWriter,
      .writer_sn = sn,
      .payload = SharedBytes(std::move(*payload)),
  };
  // The header carries the participant's own GUID prefix, so the sender prefix equals the prefix
  // announced inside the payload.
  const RtpsHeader header{.guid_prefix = data_.guid.prefix, .version = {2, 5}, .vendor_id = vendor_id_};
  return trellic_rtps::datagram::encode_data_datagram(header, {&data, 1});
}

std::expected<std::vector<std::uint8_t>, WireError> SpdpBeacon::serialize_departure() {
  if (next_sn_ == std::numeric_limits<SequenceNumber>::max()) {
    return std::unexpected(WireError::malformed("spdp beacon sequence overflow"));
  }
  auto datagram = departure::departure_datagram(data_.guid.prefix, vendor_id_, std::nullopt,
                                                builtin_entity_ids::kSpdpReader, builtin_entity_ids::kSpdpWriter,
                                                next_sn_, departure::kPidParticipantGuid, data_.guid);
  // The counter advances and the beacon counts as departed only when encoding succeeded. A failed
  // attempt can therefore be retried with the same sequence number.
  if (datagram) {
    ++next_sn_;
    departed_ = true;
  }
  return datagram;
}

}  // namespace trellic_discovery::spdp
