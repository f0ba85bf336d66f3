/*
 * Remembers for a bounded time which remote participants announced a departure, and at what
 * sequence number. A later announcement from the same prefix with an equal or lower sequence is
 * then recognised as stale. note records a departure; outweighs consults the record and drops it
 * once it no longer applies.
 */
#include "trellic/discovery/spdp/departure_memory.hpp"

#include <algorithm>

namespace trellic_discovery::spdp {

void DepartureMemory::note(const trellic_rtps::wire_types::GuidPrefix& prefix,
                           trellic_rtps::wire_types::SequenceNumber sequence,
                           trellic_rtps::runtime_clock::RuntimeTime now) {
  std::erase_if(departures_, [now](const auto& entry) { return entry.second.until <= now; });
  // At the bound, a new prefix evicts the entry that expires soonest. Replacing a prefix that is
  // already known needs no room.
  if (departures_.size() >= bound_ && !departures_.contains(prefix) && !departures_.empty()) {
    departures_.erase(std::min_element(departures_.begin(), departures_.end(), [](const auto& a, const auto& b) {
      return a.second.until < b.second.until;
    }));
  }
  departures_.insert_or_assign(prefix, Departure{.sequence = sequence, .until = now + kMemory});
}

bool DepartureMemory::outweighs(const trellic_rtps::wire_types::GuidPrefix& prefix,
                                trellic_rtps::wire_types::SequenceNumber sequence,
                                trellic_rtps::runtime_clock::RuntimeTime now) {
  const auto departed = departures_.find(prefix);
  if (departed == departures_.end()) return false;
  if (now < departed->second.until && sequence <= departed->second.sequence) return true;
  departures_.erase(departed);
  return false;
}

}  // namespace trellic_discovery::spdp
