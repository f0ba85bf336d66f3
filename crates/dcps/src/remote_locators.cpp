/*
 * Looks up a remote participant by GUID prefix in the locked discovered-participants cache and
 * returns its default unicast locator as a one-element list.
 */
#include "crates/dcps/src/remote_locators.hpp"

namespace trellic_dcps::runtime {

std::vector<trellic_rtps::wire_types::Locator> remote_user_locators(
    const trellic_rtps::wire_types::GuidPrefix& remote,
    trellic_foundation::sync::Mutex<trellic_discovery::spdp::DiscoveredParticipantsCache>& participants) {
  auto cache = participants.lock();
  // A failed lock yields an empty list, not an error.
  if (!cache) return {};
  const auto& known = (*cache)->participants();
  const auto found = known.find(remote);
  if (found == known.end() || !found->second.data.default_unicast_locator) return {};
  return {*found->second.data.default_unicast_locator};
}

}  // namespace trellic_dcps::runtime
