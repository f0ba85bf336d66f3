#include "crates/dcps/src/builtin/builtin_subscriber.hpp"

#include <cstdint>
#include <string>
#include <utility>

#include "crates/dcps/src/builtin/dds_type.hpp"

namespace trellic_dcps::builtin_subscriber {

namespace {

template <dds_type::DdsType Sample>
std::expected<void, DcpsError> push(SampleQueue& queue, const Sample& sample) {
  std::vector<std::uint8_t> encoded;
  if (auto ok = sample.encode(encoded); !ok) {
    return std::unexpected(DcpsError::encode(std::string("encode error: ") + ok.error().text));
  }
  auto held = queue.lock();
  if (!held) return std::unexpected(DcpsError::internal("builtin sink mutex poisoned"));
  (*held)->push_back(runtime::UserSample{runtime::UserSample::Data{
      .payload = std::move(encoded), .writer_guid = {}, .ownership_strength = 0}});
  return {};
}

}  // namespace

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
