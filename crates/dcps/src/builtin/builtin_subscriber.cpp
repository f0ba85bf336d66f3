/*
 * Encodes builtin-topic samples and appends them to four bounded queues, one each for
 * participants, topics, publications and subscriptions. Once a bound would be exceeded, the oldest
 * samples are evicted first. QueuedSamples keeps a running payload byte total, which push_back and
 * pop_front update in step.
 */
#include "trellic/dcps/builtin/builtin_subscriber.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "trellic/dcps/builtin/dds_type.hpp"
#include "trellic/foundation/checked.hpp"

namespace trellic_dcps::builtin_subscriber {

namespace {

// Lifecycle samples count 0 here because push_back only ever adds data payload sizes.
// payload_bytes_ therefore stays the sum of the stored payloads.
std::size_t payload_size(const UserSample& sample) {
  const auto* data = std::get_if<UserSample::Data>(&sample.value);
  return data != nullptr ? data->payload.size() : 0;
}

// Encoding happens before the lock is taken, so the lock covers only the append. On either failure
// nothing is queued.
template <dds_type::DdsType Sample>
std::expected<void, DcpsError> push(SampleQueue& queue, const Sample& sample) {
  std::vector<std::uint8_t> encoded;
  if (auto ok = sample.encode(encoded); !ok) {
    return std::unexpected(DcpsError::encode(std::string("encode error: ") + ok.error().text));
  }
  auto held = queue.lock();
  if (!held) return std::unexpected(DcpsError::internal("builtin sink mutex poisoned"));
  (*held)->push_back({.payload = std::move(encoded), .writer_guid = {}, .ownership_strength = 0});
  return {};
}

}  // namespace

void QueuedSamples::push_back(UserSample::Data sample) {
  const std::size_t size = sample.payload.size();
  // The oldest samples are evicted until both the count bound and the byte bound leave room.
  // Suppose the byte bound were 100 with 60 and 30 held: a 50-octet sample evicts the 60, since 90
  // + 50 > 100 but 30 + 50 fits. A sample larger than the byte bound empties the queue and is
  // stored anyway, because the loop stops once the queue is empty.
  while (!samples_.empty() && (samples_.size() >= kMaxQueuedSamples || payload_bytes_ + size > kMaxQueuedBytes)) {
    payload_bytes_ -= payload_size(samples_.front());
    samples_.pop_front();
    trellic_foundation::checked::saturating_increment(evicted_);
  }
  payload_bytes_ += size;
  samples_.push_back(UserSample{std::move(sample)});
}

std::optional<UserSample> QueuedSamples::pop_front() {
  if (samples_.empty()) return std::nullopt;
  UserSample oldest = std::move(samples_.front());
  samples_.pop_front();
  payload_bytes_ -= payload_size(oldest);
  return oldest;
}

// Each queue sits behind a shared_ptr, so copies of the sinks push into and read from the same
// four queues.
BuiltinSinks::BuiltinSinks()
    : participants_(std::make_shared<SampleQueue>()),
      topics_(std::make_shared<SampleQueue>()),
      publications_(std::make_shared<SampleQueue>()),
      subscriptions_(std::make_shared<SampleQueue>()) {}

std::expected<void, DcpsError> BuiltinSinks::push_participant(
    const builtin_topics::ParticipantBuiltinTopicData& sample) const {
  return push(*participants_, sample);
}

std::expected<void, DcpsError> BuiltinSinks::push_topic(const builtin_topics::TopicBuiltinTopicData& sample) const {
  return push(*topics_, sample);
}

std::expected<void, DcpsError> BuiltinSinks::push_publication(
    const builtin_topics::PublicationBuiltinTopicData& sample) const {
  return push(*publications_, sample);
}

std::expected<void, DcpsError> BuiltinSinks::push_subscription(
    const builtin_topics::SubscriptionBuiltinTopicData& sample) const {
  return push(*subscriptions_, sample);
}

}  // namespace trellic_dcps::builtin_subscriber
