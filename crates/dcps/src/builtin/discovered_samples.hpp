#pragma once

// What the discovery receive paths hand to installed builtin sinks: the
// sample of every participant announcement and of every publication and
// subscription SEDP delivers, with the topic sample of each endpoint after
// it, unless an installed filter ignores them. Errors of the pushes are
// dropped: a sample that cannot be queued must not disturb discovery.

#include "trellic/dcps/builtin/builtin_subscriber.hpp"
#include "trellic/dcps/builtin/ignore_filter.hpp"
#include "trellic/rtps/discovery_data/participant_data.hpp"
#include "trellic/rtps/discovery_data/publication_data.hpp"
#include "trellic/rtps/discovery_data/subscription_data.hpp"

namespace trellic_dcps::discovered_samples {

using builtin_subscriber::BuiltinSinks;
using participant::IgnoreFilter;

// filter is null when none is installed. The participant sample is dropped
// when the filter ignores the participant.
void offer_participant(const BuiltinSinks& sinks, const IgnoreFilter* filter,
                       const trellic_rtps::participant_data::ParticipantBuiltinTopicData& announced);

// The endpoint sample is dropped when the filter ignores its participant or
// the endpoint itself; the topic sample goes with it, and is also dropped
// alone when the filter ignores the topic.
void offer_publication(const BuiltinSinks& sinks, const IgnoreFilter* filter,
                       const trellic_rtps::publication_data::PublicationBuiltinTopicData& publication);
void offer_subscription(const BuiltinSinks& sinks, const IgnoreFilter* filter,
                        const trellic_rtps::subscription_data::SubscriptionBuiltinTopicData& subscription);

}  // namespace trellic_dcps::discovered_samples
