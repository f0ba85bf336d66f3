#pragma once

// The four queues that receive encoded builtin-topic samples: participants,
// topics, publications and subscriptions. Copies of a BuiltinSinks share the
// same queues. Their consumer takes samples out under the queue's lock.
// Discovery pushes for every announcement it hears, repeated ones included,
// so each queue keeps a budget: at the budget the oldest samples make room
// for the newest, which describe the current state.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <optional>

#include "trellic/dcps/builtin/builtin_topics.hpp"
#include "trellic/dcps/runtime/dcps_error.hpp"
#include "trellic/dcps/slots/user_sample.hpp"
#include "trellic/foundation/sync.hpp"

namespace trellic_dcps::builtin_subscriber {

using dcps_error::DcpsError;
using runtime::UserSample;

// Budget of each queue, in samples and in payload octets.
inline constexpr std::size_t kMaxQueuedSamples = 4096;
inline constexpr std::size_t kMaxQueuedBytes = 4u << 20;

class QueuedSamples {
 public:
  // Appends the data sample, first dropping the oldest samples until it fits
  // the budget (a sample larger than the whole byte budget is kept alone).
  void push_back(UserSample::Data sample);
  std::optional<UserSample> pop_front();

  const std::deque<UserSample>& samples() const { return samples_; }
  std::size_t payload_bytes() const { return payload_bytes_; }
  // Samples dropped to keep the budget; saturates.
  std::uint64_t evicted() const { return evicted_; }

 private:
  std::deque<UserSample> samples_;
  std::size_t payload_bytes_ = 0;
  std::uint64_t evicted_ = 0;
};

using SampleQueue = trellic_foundation::sync::Mutex<QueuedSamples>;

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
