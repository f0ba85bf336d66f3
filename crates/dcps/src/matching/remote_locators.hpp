#pragma once

// Where a remote participant receives user traffic.

#include <span>
#include <vector>

#include "trellic/discovery/spdp/participants_cache.hpp"
#include "trellic/dcps/runtime/lock_order.hpp"
#include "trellic/rtps/address_rule/announced_sources.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_dcps::runtime {

// Where one remote participant receives user traffic: its own unicast
// address, and the multicast address it shares with others (where a writer
// sends one datagram for all the readers behind it); and what judges the
// address a datagram of it comes from: its record, shared with the
// participants cache and its other proxies.
struct UserLocators {
  std::vector<trellic_rtps::wire_types::Locator> unicast;
  std::vector<trellic_rtps::wire_types::Locator> multicast;
  trellic_rtps::announced_sources::AnnouncedSources sources;
};

// For each remote participant, in order, its announced default unicast and
// multicast locators and its record; empty (with a record of their own) when
// the participant is unknown or announced none, and all so when the cache is
// poisoned.
// The endpoints' own locators in their discovery data are not consulted here
// (matching adds them to the addresses). One lock of the cache for all.
std::vector<UserLocators> remote_user_locators(
    std::span<const trellic_rtps::wire_types::GuidPrefix> remotes,
    OrderedMutex<trellic_discovery::spdp::DiscoveredParticipantsCache>& participants);

}  // namespace trellic_dcps::runtime
