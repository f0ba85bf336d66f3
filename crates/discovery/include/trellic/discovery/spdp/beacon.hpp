#pragma once

// The participant's own announcement: one DATA from the SPDP writer carrying
// the participant data, with a sequence number that grows by one per beacon.

#include <cstdint>
#include <expected>
#include <vector>

#include "trellic/rtps/discovery_data/participant_data.hpp"
#include "trellic/rtps/wire/wire_error.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_discovery::spdp {

using trellic_rtps::WireError;
using trellic_rtps::participant_data::ParticipantBuiltinTopicData;
using trellic_rtps::wire_types::SequenceNumber;
using trellic_rtps::wire_types::VendorId;

class SpdpBeacon {
 public:
  explicit SpdpBeacon(ParticipantBuiltinTopicData data,
                      VendorId vendor_id = trellic_rtps::wire_types::kTrellicVendorId, SequenceNumber next_sn = 1);

  // One datagram announcing the participant. Every call counts as a sent
  // announcement, also one that fails; only a successful encoding of the
  // participant data uses up a sequence number.
  std::expected<std::vector<std::uint8_t>, WireError> serialize();

  // One datagram announcing that the participant leaves: its GUID, disposed
  // and unregistered, with the next sequence number. Once it succeeded,
  // serialize fails: no beacon may follow the departure.
  std::expected<std::vector<std::uint8_t>, WireError> serialize_departure();

  // What every beacon announces.
  const ParticipantBuiltinTopicData& data() const { return data_; }

  SequenceNumber next_sn() const { return next_sn_; }

 private:
  ParticipantBuiltinTopicData data_;
  SequenceNumber next_sn_;
  VendorId vendor_id_;
  bool departed_ = false;
};

}  // namespace trellic_discovery::spdp
