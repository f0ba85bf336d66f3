/*
 * Collects, for each remote prefix in the given order, the user-traffic locators that participant
 * announced in SPDP and its shared source record, under one lock of the participants cache.
 * Entries for unknown prefixes keep their defaults, and every entry does when the lock fails.
 */
#include "matching/remote_locators.hpp"

namespace trellic_dcps::runtime {

std::vector<UserLocators> remote_user_locators(
    std::span<const trellic_rtps::wire_types::GuidPrefix> remotes,
    OrderedMutex<trellic_discovery::spdp::DiscoveredParticipantsCache>& participants) {
  // Sized up front so that entry i always answers remotes[i], even when the prefix is skipped
  // below.
  std::vector<UserLocators> locators(remotes.size());
  auto cache = participants.lock();
  if (!cache) return locators;
  const auto& known = (*cache)->participants();
  for (std::size_t i = 0; i < remotes.size(); ++i) {
    const auto found = known.find(remotes[i]);
    if (found == known.end()) continue;
    const auto& data = found->second.data;
    if (data.default_unicast_locator) locators[i].unicast.push_back(*data.default_unicast_locator);
    if (data.default_multicast_locator) locators[i].multicast.push_back(*data.default_multicast_locator);
    if (data.shared_multicast_locator) locators[i].multicast.push_back(*data.shared_multicast_locator);
    locators[i].sources = trellic_rtps::announced_sources::AnnouncedSources(found->second.sources);
  }
  return locators;
}

}  // namespace trellic_dcps::runtime
