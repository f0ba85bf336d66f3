/*
 * Keeps a bounded list of participants heard before they announced themselves, in the order they
 * were first heard. heard and current both drop aged entries first, so the age limit applies on
 * every add and every read; forget removes a prefix once it is known.
 */
#include "runtime/unannounced_participants.hpp"

#include <algorithm>

#include "trellic/rtps/address_rule/host_addresses.hpp"

namespace trellic_dcps::runtime {

void UnannouncedParticipants::drop_aged(RuntimeTime now) {
  // The comparison is >=, so an entry first heard at t is gone by exactly t + 2 s.
  std::erase_if(entries_, [now](const Entry& entry) { return now - entry.first_heard >= kUnannouncedParticipantAge; });
}

void UnannouncedParticipants::heard(const GuidPrefix& prefix, std::optional<Ipv4Word> from, RuntimeTime now) {
  drop_aged(now);
  const bool noted =
      std::any_of(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.prefix == prefix; });
  // A prefix heard again keeps its first time, so repeated traffic cannot extend its stay.
  if (noted || entries_.size() >= kMaxUnannouncedParticipants) return;
  // The per-address cap applies to other hosts and to unknown sources. All nullopt sources compare
  // equal, so every unknown source shares one quota of 16.
  if (!from || !trellic_rtps::host_addresses::is_host_address(*from)) {
    const auto from_there = std::count_if(entries_.begin(), entries_.end(),
                                          [&](const Entry& entry) { return entry.from == from; });
    if (static_cast<std::size_t>(from_there) >= kMaxUnannouncedPerAddress) return;
  }
  entries_.push_back({prefix, from, now});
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
