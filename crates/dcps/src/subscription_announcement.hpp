#pragma once

// The subscription data that SEDP announces for a local user reader.

#include <cstdint>
#include <span>

#include "crates/dcps/src/endpoint_slots.hpp"
#include "crates/rtps/src/subscription_data.hpp"

namespace trellic_dcps::runtime {

// reader_guid carries the participant's prefix; runtime_representations apply
// when the configuration names none. RELIABLE or BEST_EFFORT follows the
// configuration's flag, with a 100 ms maximum blocking time.
trellic_rtps::subscription_data::SubscriptionBuiltinTopicData subscription_for_user_reader(
    const Guid& reader_guid, const UserReaderConfig& config, std::span<const std::int16_t> runtime_representations);

}  // namespace trellic_dcps::runtime
