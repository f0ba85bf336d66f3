#include "runtime/unannounced_participants.hpp"

#include <algorithm>

namespace trellic_dcps::runtime {

void UnannouncedParticipants::drop_aged(RuntimeTime now) {
  std::erase_if(entries_, [now](const Entry& entry) { return now - entry.first_heard >= kUnannouncedParticipantAge; });
}

void UnannouncedParticipants::heard(const GuidPrefix& prefix, RuntimeTime now) {
  drop_aged(now);
  const bool noted =
      std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.prefix == prefix; });
  if (noted || entries_.size() >= kMaxUnannouncedParticipants) return;
  entries_.push_back({prefix, now});
}

void UnannouncedParticipants::forget(const GuidPrefix& prefix) {
  std::erase_if(entries_, [&](const Entry& entry) { return entry.prefix == prefix; });
}

std::vector<GuidPrefix> UnannouncedParticipants::current(RuntimeTime now) {
  drop_aged(now);
  std::vector<GuidPrefix> prefixes;
  prefixes.reserve(entries_.size());
  for (const Entry& entry : entries_) prefixes.push_back(entry.prefix);
  return prefixes;
}

}  // namespace trellic_dcps::runtime
