#pragma once

// The publication and subscription data that SEDP announces for local user
// writers and readers.

#include <cstdint>
#include <span>

#include "trellic/dcps/slots/endpoint_slots.hpp"
#include "trellic/rtps/discovery_data/publication_data.hpp"
#include "trellic/rtps/discovery_data/subscription_data.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_dcps::runtime {

// The endpoint GUID carries the participant's prefix and the QoS is the
// configuration's; runtime_representations apply when the configuration
// names none.
trellic_rtps::publication_data::PublicationBuiltinTopicData publication_for_user_writer(
    const Guid& writer_guid, const UserWriterConfig& config, std::span<const std::int16_t> runtime_representations);

trellic_rtps::subscription_data::SubscriptionBuiltinTopicData subscription_for_user_reader(
    const Guid& reader_guid, const UserReaderConfig& config, std::span<const std::int16_t> runtime_representations);

}  // namespace trellic_dcps::runtime
