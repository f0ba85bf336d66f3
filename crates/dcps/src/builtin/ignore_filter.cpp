/*
 * Answers whether a discovered participant, topic, publication or subscription is ignored by
 * looking its instance handle up in one of four handle sets moved in from IgnoredHandles at
 * construction. Each query locks only the set it asks about.
 */
#include "trellic/dcps/builtin/ignore_filter.hpp"

#include <utility>

namespace trellic_dcps::participant {

namespace {

bool contains(HandleSet& set, InstanceHandle handle) {
  auto held = set.lock();
  // When the lock yields nothing, the handle counts as absent, so the entity is reported as not
  // ignored.
  return held && (*held)->contains(handle);
}

}  // namespace

IgnoreFilter::IgnoreFilter(IgnoredHandles handles)
    : participants_(std::move(handles.participants)),
      topics_(std::move(handles.topics)),
      publications_(std::move(handles.publications)),
      subscriptions_(std::move(handles.subscriptions)) {}

bool IgnoreFilter::is_participant_ignored(InstanceHandle handle) const { return contains(participants_, handle); }
bool IgnoreFilter::is_topic_ignored(InstanceHandle handle) const { return contains(topics_, handle); }
bool IgnoreFilter::is_publication_ignored(InstanceHandle handle) const { return contains(publications_, handle); }
bool IgnoreFilter::is_subscription_ignored(InstanceHandle handle) const { return contains(subscriptions_, handle); }

}  // namespace trellic_dcps::participant
