#pragma once

// Every remote participant heard so far, by the GUID prefix it announces.

#include <cstddef>
#include <map>

#include "crates/rtps/src/discovery_data/participant_data.hpp"
#include "crates/rtps/src/wire/wire_types.hpp"

namespace trellic_discovery::spdp {

using trellic_rtps::participant_data::ParticipantBuiltinTopicData;
using trellic_rtps::wire_types::GuidPrefix;
using trellic_rtps::wire_types::VendorId;

struct DiscoveredParticipant {
  ParticipantBuiltinTopicData data;  // as received
  GuidPrefix sender;                 // of the RTPS header that carried it
  VendorId vendor_id{};              // of that header
};

// Entries are inserted or replaced, never removed: a participant that falls
// silent stays known. The entries come from the network, so the number of
// participants is capped; at the cap a participant not yet known is not
// stored, while known ones are still refreshed.
class DiscoveredParticipantsCache {
 public:
  static constexpr std::size_t kMaxParticipants = 1024;

  // True when the participant was not known before and is now stored. A
  // known participant's entry is replaced and false is returned; so is false
  // for a new participant that finds the cache full.
  bool insert(DiscoveredParticipant participant);

  const std::map<GuidPrefix, DiscoveredParticipant>& participants() const { return participants_; }

 private:
  std::map<GuidPrefix, DiscoveredParticipant> participants_;
};

}  // namespace trellic_discovery::spdp
