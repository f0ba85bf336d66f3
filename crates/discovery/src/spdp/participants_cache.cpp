#include "crates/discovery/src/spdp/participants_cache.hpp"

#include <cstdint>
#include <utility>

#include "crates/discovery/src/discovery_metrics.hpp"

namespace trellic_discovery::spdp {

bool DiscoveredParticipantsCache::insert(DiscoveredParticipant participant) {
  const GuidPrefix key = participant.data.guid.prefix;
  if (const auto known = participants_.find(key); known != participants_.end()) {
    known->second = std::move(participant);
    return false;
  }
  if (participants_.size() >= kMaxParticipants) return false;
  participants_.emplace(key, std::move(participant));
  discovery_metrics::discovery_metrics().participants_known->set(static_cast<std::int64_t>(participants_.size()));
  return true;
}

}  // namespace trellic_discovery::spdp
