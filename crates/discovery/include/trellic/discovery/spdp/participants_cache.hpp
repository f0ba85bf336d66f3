#pragma once

// Every remote participant heard and still alive, by the GUID prefix it
// announces, with the time it was last heard of. A participant whose
// announced lease passes without a word from it is expired; one that
// announces its departure is removed at once. The entries come from the
// network, so their number is capped; at the cap a new participant displaces
// the one heard of least recently, so the cache never locks newcomers out.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/discovery_data/participant_data.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_discovery::spdp {

using trellic_rtps::participant_data::ParticipantBuiltinTopicData;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::wire_types::GuidPrefix;
using trellic_rtps::wire_types::VendorId;

struct DiscoveredParticipant {
  ParticipantBuiltinTopicData data;  // as received
  GuidPrefix sender;                 // of the RTPS header that carried it
  VendorId vendor_id{};              // of that header
  RuntimeTime last_seen{};           // set by the cache
};

// Where a participant takes discovery traffic sent to it alone: its
// metatraffic unicast locator, else its default unicast locator, else none.
std::optional<trellic_rtps::wire_types::Locator> unicast_metatraffic_locator(const ParticipantBuiltinTopicData& data);

// The lease a participant announced; none for an infinite lease. A lease
// that is not positive counts as the default lease.
std::optional<std::chrono::nanoseconds> lease_of(const ParticipantBuiltinTopicData& data);

class DiscoveredParticipantsCache {
 public:
  static constexpr std::size_t kMaxParticipants = 1024;

  struct Inserted {
    bool is_new = false;                  // the participant was not known
    std::optional<GuidPrefix> displaced;  // the participant it displaced from a full cache
  };

  // Stores the participant, seen at now. A known participant's entry is
  // replaced; a new one in a full cache displaces the least recently seen.
  Inserted insert(DiscoveredParticipant participant, RuntimeTime now);
  // Marks a known participant as heard of at now; false when unknown.
  bool touch(const GuidPrefix& prefix, RuntimeTime now);
  // False when the participant was not known.
  bool remove(const GuidPrefix& prefix);
  // The participants whose lease has passed at now, in prefix order.
  std::vector<GuidPrefix> expired(RuntimeTime now) const;

  const std::map<GuidPrefix, DiscoveredParticipant>& participants() const { return participants_; }
  // Participants displaced to make room, saturating.
  std::uint64_t displaced() const { return displaced_; }

 private:
  void update_gauge() const;

  std::map<GuidPrefix, DiscoveredParticipant> participants_;
  // Least recently seen first.
  std::set<std::pair<RuntimeTime, GuidPrefix>> by_last_seen_;
  std::uint64_t displaced_ = 0;
};

}  // namespace trellic_discovery::spdp
