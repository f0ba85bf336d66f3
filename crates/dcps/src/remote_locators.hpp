#pragma once

// Where a remote participant receives user traffic.

#include <vector>

#include "crates/discovery/src/spdp/participants_cache.hpp"
#include "crates/foundation/src/sync.hpp"
#include "crates/rtps/src/wire_types.hpp"

namespace trellic_dcps::runtime {

// The participant's announced default unicast locator; empty when the
// participant is unknown, announced none, or the cache is poisoned. The
// endpoint's own locators in its discovery data are not consulted.
std::vector<trellic_rtps::wire_types::Locator> remote_user_locators(
    const trellic_rtps::wire_types::GuidPrefix& remote,
    trellic_foundation::sync::Mutex<trellic_discovery::spdp::DiscoveredParticipantsCache>& participants);

}  // namespace trellic_dcps::runtime
