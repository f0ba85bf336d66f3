#pragma once

// What a participant's announcement says of where it is and how long it
// lives: its unicast addresses, where it takes discovery traffic sent to it
// alone, and its lease.

#include <chrono>
#include <optional>
#include <vector>

#include "trellic/rtps/discovery_data/participant_data.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_discovery::spdp {

// Every unicast locator a participant announces, metatraffic and default (the
// first of each kind before the others, so the bound on addresses never
// leaves them out).
std::vector<trellic_rtps::wire_types::Locator> announced_unicast_locators(
    const trellic_rtps::participant_data::ParticipantBuiltinTopicData& data);

// Where a participant takes discovery traffic sent to it alone: its
// metatraffic unicast locator, else its default unicast locator, else none.
std::optional<trellic_rtps::wire_types::Locator> unicast_metatraffic_locator(
    const trellic_rtps::participant_data::ParticipantBuiltinTopicData& data);

// The lease a participant announced; none for an infinite lease. A lease
// that is not positive counts as the default lease.
std::optional<std::chrono::nanoseconds> lease_of(
    const trellic_rtps::participant_data::ParticipantBuiltinTopicData& data);

}  // namespace trellic_discovery::spdp
