#include "matching/remote_locators.hpp"

namespace trellic_dcps::runtime {

std::vector<std::vector<trellic_rtps::wire_types::Locator>> remote_user_locators(
    std::span<const trellic_rtps::wire_types::GuidPrefix> remotes,
    OrderedMutex<trellic_discovery::spdp::DiscoveredParticipantsCache>& participants) {
  std::vector<std::vector<trellic_rtps::wire_types::Locator>> locators(remotes.size());
  auto cache = participants.lock();
  if (!cache) return locators;
  const auto& known = (*cache)->participants();
  for (std::size_t i = 0; i < remotes.size(); ++i) {
    const auto found = known.find(remotes[i]);
    if (found != known.end() && found->second.data.default_unicast_locator) {
      locators[i].push_back(*found->second.data.default_unicast_locator);
    }
  }
  return locators;
}

}  // namespace trellic_dcps::runtime
