/*
 * Turns discovered participant and endpoint records into builtin-topic samples and queues them on
 * the sinks, unless an ignore filter excludes them. A null filter means nothing is ignored. Push
 * failures are discarded, so a sample that fails to encode, or whose queue's lock is poisoned, is
 * silently dropped.
 */
#include "builtin/discovered_samples.hpp"

#include "trellic/dcps/builtin/builtin_topics.hpp"
#include "trellic/dcps/builtin/instance_handle.hpp"

namespace trellic_dcps::discovered_samples {

namespace {

using instance_handle::InstanceHandle;

// The endpoint sample and then, unless its topic is ignored, the topic
// sample; both only when neither the participant nor the endpoint is.
template <typename EndpointSample, typename Record, typename EndpointIgnored, typename PushEndpoint>
void offer_endpoint(const BuiltinSinks& sinks, const IgnoreFilter* filter, const Record& record,
                    EndpointIgnored endpoint_ignored, PushEndpoint push_endpoint,
                    builtin_topics::TopicBuiltinTopicData topic) {
  const EndpointSample sample = EndpointSample::from_wire(record);
  // The member-function pointer selects the publication or subscription check, letting one
  // template serve both endpoint kinds.
  if (filter != nullptr && (filter->is_participant_ignored(InstanceHandle::of_guid(record.participant_guid)) ||
                            (filter->*endpoint_ignored)(InstanceHandle::of_guid(record.endpoint_guid)))) {
    return;
  }
  (void)(sinks.*push_endpoint)(sample);
  // The topic is checked only after the endpoint sample is queued. A topic sample is pushed for
  // every accepted endpoint announcement, so the same topic can be queued many times.
  if (filter != nullptr && filter->is_topic_ignored(InstanceHandle::of_guid(topic.key))) return;
  (void)sinks.push_topic(topic);
}

}  // namespace

// Only the GUID and user data are carried into the participant sample.
void offer_participant(const BuiltinSinks& sinks, const IgnoreFilter* filter,
                       const trellic_rtps::participant_data::ParticipantBuiltinTopicData& announced) {
  if (filter != nullptr && filter->is_participant_ignored(InstanceHandle::of_guid(announced.guid))) return;
  (void)sinks.push_participant({.key = announced.guid, .user_data = announced.user_data});
}

void offer_publication(const BuiltinSinks& sinks, const IgnoreFilter* filter,
                       const trellic_rtps::publication_data::PublicationBuiltinTopicData& publication) {
  // Hands over the publication check, the publication sink and a topic sample keyed from the
  // publication's topic and type names.
  offer_endpoint<builtin_topics::PublicationBuiltinTopicData>(
      sinks, filter, publication, &IgnoreFilter::is_publication_ignored, &BuiltinSinks::push_publication,
      builtin_topics::TopicBuiltinTopicData::from_publication(publication));
}

void offer_subscription(const BuiltinSinks& sinks, const IgnoreFilter* filter,
                        const trellic_rtps::subscription_data::SubscriptionBuiltinTopicData& subscription) {
  // The subscription counterpart of offer_publication.
  offer_endpoint<builtin_topics::SubscriptionBuiltinTopicData>(
      sinks, filter, subscription, &IgnoreFilter::is_subscription_ignored, &BuiltinSinks::push_subscription,
      builtin_topics::TopicBuiltinTopicData::from_subscription(subscription));
}

}  // namespace trellic_dcps::discovered_samples
