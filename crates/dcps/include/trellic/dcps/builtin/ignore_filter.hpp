#pragma once

// The participants, topics, publications and subscriptions whose builtin
// samples are not delivered, by instance handle. Whoever installs a filter
// fills it; nothing changes it afterwards. Each set has its own lock, so
// concurrent queries of different sets do not wait for each other.

#include <set>

#include "trellic/dcps/builtin/instance_handle.hpp"
#include "trellic/foundation/sync.hpp"

namespace trellic_dcps::participant {

using instance_handle::InstanceHandle;
using HandleSet = trellic_foundation::sync::Mutex<std::set<InstanceHandle>>;

struct IgnoredHandles {
  std::set<InstanceHandle> participants;
  std::set<InstanceHandle> topics;
  std::set<InstanceHandle> publications;
  std::set<InstanceHandle> subscriptions;
};

class IgnoreFilter {
 public:
  IgnoreFilter() = default;
  explicit IgnoreFilter(IgnoredHandles handles);

  // True when the handle is in the set. A set whose lock is poisoned
  // ignores nothing.
  bool is_participant_ignored(InstanceHandle handle) const;
  bool is_topic_ignored(InstanceHandle handle) const;
  bool is_publication_ignored(InstanceHandle handle) const;
  bool is_subscription_ignored(InstanceHandle handle) const;

  // The sets themselves, for code that must reproduce a failed holder.
  HandleSet& participants() const { return participants_; }
  HandleSet& topics() const { return topics_; }
  HandleSet& publications() const { return publications_; }
  HandleSet& subscriptions() const { return subscriptions_; }

 private:
  // Queries lock the sets; the sets themselves never change.
  mutable HandleSet participants_;
  mutable HandleSet topics_;
  mutable HandleSet publications_;
  mutable HandleSet subscriptions_;
};

}  // namespace trellic_dcps::participant
