#pragma once

// The four queues that receive encoded builtin-topic samples: participants,
// topics, publications and subscriptions. Copies of a BuiltinSinks share the
// same queues. Queues only grow; their consumer takes samples out under the
// queue's lock.

#include <expected>
#include <memory>
#include <vector>

#include "crates/dcps/src/builtin/builtin_topics.hpp"
#include "crates/dcps/src/dcps_error.hpp"
#include "crates/dcps/src/user_sample.hpp"
#include "crates/foundation/src/sync.hpp"

namespace trellic_dcps::builtin_subscriber {

using dcps_error::DcpsError;
using SampleQueue = trellic_foundation::sync::Mutex<std::vector<runtime::UserSample>>;

class BuiltinSinks {
 public:
  // Four new, empty queues.
  BuiltinSinks();

  // Each encodes the sample outside the lock and appends it to its own queue
  // as a data sample: the encoding without an encapsulation header, a writer
  // GUID of sixteen zero octets and ownership strength 0. Fails with
  // DcpsError::Encode when the sample does not encode and with
  // DcpsError::Internal when the queue's lock is poisoned; nothing is
  // appended then.
  std::expected<void, DcpsError> push_participant(const builtin_topics::ParticipantBuiltinTopicData& sample) const;
  std::expected<void, DcpsError> push_topic(const builtin_topics::TopicBuiltinTopicData& sample) const;
  std::expected<void, DcpsError> push_publication(const builtin_topics::PublicationBuiltinTopicData& sample) const;
  std::expected<void, DcpsError> push_subscription(const builtin_topics::SubscriptionBuiltinTopicData& sample) const;

  SampleQueue& participants() const { return *participants_; }
  SampleQueue& topics() const { return *topics_; }
  SampleQueue& publications() const { return *publications_; }
  SampleQueue& subscriptions() const { return *subscriptions_; }

 private:
  std::shared_ptr<SampleQueue> participants_;
  std::shared_ptr<SampleQueue> topics_;
  std::shared_ptr<SampleQueue> publications_;
  std::shared_ptr<SampleQueue> subscriptions_;
};

}  // namespace trellic_dcps::builtin_subscriber
