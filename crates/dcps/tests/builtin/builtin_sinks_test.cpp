/*
 * Exercises the builtin sinks, the ignore filter and the discovered_samples offer functions.
 * BuiltinSinks holds four queues for participants, topics, publications and subscriptions, and its
 * copies share them. Each push encodes one builtin topic sample and appends it as a Data sample to
 * its queue, which keeps the newest samples within a count and byte budget. The offer functions
 * turn discovery records into those pushes and consult an optional IgnoreFilter first. The helpers
 * derive every GUID and record from a one-octet id, so samples of different ids differ in prefix.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "trellic/dcps/builtin/builtin_subscriber.hpp"
#include "builtin/discovered_samples.hpp"
#include "trellic/dcps/builtin/ignore_filter.hpp"
#include "trellic/dcps/builtin/instance_handle.hpp"
#include "trellic/discovery/testing/discovery_fixtures.hpp"

namespace trellic_dcps {
namespace {

using builtin_subscriber::BuiltinSinks;
using builtin_subscriber::SampleQueue;
using builtin_topics::TopicBuiltinTopicData;
using dcps_error::DcpsError;
using instance_handle::InstanceHandle;
using participant::IgnoredHandles;
using participant::IgnoreFilter;
using trellic_discovery::testing::endpoint_of;
using trellic_discovery::testing::prefix_of;
using trellic_rtps::wire_types::EntityKind;
using trellic_rtps::wire_types::Guid;

// The participant, writer and reader GUIDs of one id share prefix_of(id); the writer uses entity
// key 1 and the reader key 2, both of keyed kinds.
Guid participant_of(std::uint8_t id) { return Guid{prefix_of(id), trellic_rtps::wire_types::kEntityIdParticipant}; }
Guid writer_of(std::uint8_t id) { return endpoint_of(prefix_of(id), 1, EntityKind::UserWriterWithKey); }
Guid reader_of(std::uint8_t id) { return endpoint_of(prefix_of(id), 2, EntityKind::UserReaderWithKey); }

// The user data is set to the id itself, so the participant sample of id 3 carries user data {3},
// as the participant-sample test checks.
trellic_rtps::participant_data::ParticipantBuiltinTopicData announced(std::uint8_t id) {
  auto data = trellic_discovery::testing::participant(id);
  data.user_data = {id};
  return data;
}

// The topic defaults to "Chatter"; offer_two_participants passes "Other" for id 2, so the two
// topics get distinct keys.
trellic_rtps::publication_data::PublicationBuiltinTopicData publication(std::uint8_t id,
                                                                        std::string topic = "Chatter") {
  return trellic_discovery::testing::publication(writer_of(id), std::move(topic));
}

trellic_rtps::subscription_data::SubscriptionBuiltinTopicData subscription(std::uint8_t id,
                                                                           std::string topic = "Chatter") {
  return trellic_discovery::testing::subscription(reader_of(id), std::move(topic));
}

// Copies the queued samples out through lock_ignoring_poison, so a queue marked poisoned can still
// be inspected, as the poisoned-queue test does.
std::vector<runtime::UserSample> contents(SampleQueue& queue) {
  const auto& samples = queue.lock_ignoring_poison()->samples();
  return {samples.begin(), samples.end()};
}

using Payloads = std::vector<std::vector<std::uint8_t>>;

// std::get assumes every queued sample is a Data sample; any other alternative throws
// std::bad_variant_access.
Payloads payloads(SampleQueue& queue) {
  Payloads out;
  for (const auto& sample : contents(queue)) out.push_back(std::get<runtime::UserSample::Data>(sample.value).payload);
  return out;
}

// An encode failure fails the test, and whatever was written is still returned.
std::vector<std::uint8_t> encoding_of(const auto& sample) {
  std::vector<std::uint8_t> out;
  EXPECT_TRUE(sample.encode(out).has_value());
  return out;
}

TEST(BuiltinSinks, EachPushAppendsTheEncodingToItsOwnSharedQueue) {
  const BuiltinSinks sinks;
  const BuiltinSinks copy = sinks;  // shares the four queues
  const auto participant = builtin_topics::ParticipantBuiltinTopicData{participant_of(1), {7}};
  const auto pub = builtin_topics::PublicationBuiltinTopicData::from_wire(publication(1));
  const auto sub = builtin_topics::SubscriptionBuiltinTopicData::from_wire(subscription(1));
  const auto topic = TopicBuiltinTopicData::from_publication(publication(1));
  ASSERT_TRUE(copy.push_participant(participant).has_value());
  // The same participant pushed twice is kept twice, because the queue does not deduplicate, so
  // the participants queue later holds two equal payloads.
  ASSERT_TRUE(copy.push_participant(participant).has_value());
  ASSERT_TRUE(sinks.push_topic(topic).has_value());
  ASSERT_TRUE(copy.push_publication(pub).has_value());
  ASSERT_TRUE(sinks.push_subscription(sub).has_value());

  EXPECT_EQ(payloads(sinks.participants()), Payloads(2, encoding_of(participant)));
  EXPECT_EQ(payloads(sinks.topics()), Payloads{encoding_of(topic)});
  EXPECT_EQ(payloads(sinks.publications()), Payloads{encoding_of(pub)});
  EXPECT_EQ(payloads(sinks.subscriptions()), Payloads{encoding_of(sub)});
  // The queued Data carries a zero writer GUID and ownership strength 0; only its payload holds
  // the builtin sample.
  const auto queued = contents(sinks.publications());
  const auto& data = std::get<runtime::UserSample::Data>(queued.at(0).value);
  EXPECT_EQ(data.writer_guid.to_bytes(), (std::array<std::uint8_t, 16>{}));
  EXPECT_EQ(data.ownership_strength, 0);
}

TEST(BuiltinSinks, APoisonedQueueFailsOnlyItsOwnPushes) {
  const BuiltinSinks sinks;
  sinks.publications().poison();
  const auto pub = builtin_topics::PublicationBuiltinTopicData::from_wire(publication(1));
  // The poison persists: both attempts fail with the same internal error, while the topic queue
  // still accepts and the poisoned queue stays empty.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto pushed = sinks.push_publication(pub);
    ASSERT_FALSE(pushed.has_value());
    EXPECT_EQ(pushed.error(), DcpsError::internal("builtin sink mutex poisoned"));
  }
  EXPECT_TRUE(sinks.push_topic(TopicBuiltinTopicData::from_publication(publication(1))).has_value());
  EXPECT_EQ(contents(sinks.topics()).size(), 1u);
  EXPECT_TRUE(contents(sinks.publications()).empty());
}

TEST(BuiltinSinks, EachQueueKeepsTheNewestSamplesWithinItsBudget) {
  using builtin_subscriber::kMaxQueuedBytes;
  using builtin_subscriber::kMaxQueuedSamples;
  // Each sample carries n little-endian in its first four user-data octets, followed by extra zero
  // octets, so the samples differ and their encoded size grows with extra.
  const auto numbered = [](std::uint32_t n, std::size_t extra) {
    builtin_topics::ParticipantBuiltinTopicData sample{participant_of(1), std::vector<std::uint8_t>(4 + extra, 0)};
    for (int i = 0; i < 4; ++i) sample.user_data[i] = static_cast<std::uint8_t>(n >> (8 * i));
    return sample;
  };

  const BuiltinSinks by_count;
  // Pushing kMaxQueuedSamples + 2 samples evicts the two oldest, n = 0 and 1, so the front is n =
  // 2 and evicted() counts 2.
  for (std::uint32_t n = 0; n < kMaxQueuedSamples + 2; ++n) {
    ASSERT_TRUE(by_count.push_participant(numbered(n, 0)).has_value());
  }
  {
    auto queue = by_count.participants().lock_ignoring_poison();
    EXPECT_EQ(queue->samples().size(), kMaxQueuedSamples);
    EXPECT_EQ(queue->evicted(), 2u);
    EXPECT_EQ(std::get<runtime::UserSample::Data>(queue->pop_front()->value).payload, encoding_of(numbered(2, 0)));
  }

  const BuiltinSinks by_bytes;
  constexpr std::size_t kLarge = 65536;
  // With 64 KiB of user data per sample, 70 pushes exceed the byte budget; the queue keeps the
  // floor(kMaxQueuedBytes / sample_size) newest samples, so the last one is n = 69.
  for (std::uint32_t n = 0; n < 70; ++n) ASSERT_TRUE(by_bytes.push_participant(numbered(n, kLarge)).has_value());
  auto queue = by_bytes.participants().lock_ignoring_poison();
  const std::size_t sample_size = encoding_of(numbered(0, kLarge)).size();
  EXPECT_EQ(queue->samples().size(), kMaxQueuedBytes / sample_size);
  EXPECT_EQ(queue->payload_bytes(), queue->samples().size() * sample_size);
  EXPECT_EQ(std::get<runtime::UserSample::Data>(queue->samples().back().value).payload,
            encoding_of(numbered(69, kLarge)));
  // Draining with pop_front brings payload_bytes back to zero, which shows that each pop subtracts
  // its sample's size.
  while (queue->pop_front()) {
  }
  EXPECT_EQ(queue->payload_bytes(), 0u);
}

// Each is_*_ignored query consults only its own set: handle, listed as a participant, is not an
// ignored publication, and the reverse holds for other. Poisoning the participant set makes that
// query answer false, ignoring nothing, while the publication set still answers.
TEST(IgnoreFilter, AnswersFromEachSetAloneAndIgnoresNothingWhenPoisoned) {
  const auto handle = InstanceHandle::of_guid(participant_of(1));
  const auto other = InstanceHandle::of_guid(participant_of(2));
  const IgnoreFilter filter(IgnoredHandles{.participants = {handle}, .publications = {other}});
  EXPECT_TRUE(filter.is_participant_ignored(handle));
  EXPECT_FALSE(filter.is_participant_ignored(other));
  EXPECT_TRUE(filter.is_publication_ignored(other));
  EXPECT_FALSE(filter.is_publication_ignored(handle));
  EXPECT_FALSE(filter.is_subscription_ignored(handle));
  EXPECT_FALSE(filter.is_topic_ignored(handle));

  filter.participants().poison();
  EXPECT_FALSE(filter.is_participant_ignored(handle));
  EXPECT_TRUE(filter.is_publication_ignored(other));
}

struct Counts {
  std::size_t participants, topics, publications, subscriptions;
  // Defaulted equality lets EXPECT_EQ compare all four queue sizes at once.
  friend bool operator==(const Counts&, const Counts&) = default;
};

Counts counts_of(const BuiltinSinks& sinks) {
  return {contents(sinks.participants()).size(), contents(sinks.topics()).size(), contents(sinks.publications()).size(),
          contents(sinks.subscriptions()).size()};
}

// Participant 1 announces itself, one publication and one subscription on
// "Chatter"; participant 2 the same on "Other".
Counts offer_two_participants(const IgnoreFilter* filter) {
  const BuiltinSinks sinks;
  for (const std::uint8_t id : {1, 2}) {
    const std::string topic = id == 1 ? "Chatter" : "Other";
    // Each participant offers one participant sample, and its publication and subscription each
    // also queue a topic sample, so with nothing ignored the counts are {2, 4, 2, 2}.
    discovered_samples::offer_participant(sinks, filter, announced(id));
    discovered_samples::offer_publication(sinks, filter, publication(id, topic));
    discovered_samples::offer_subscription(sinks, filter, subscription(id, topic));
  }
  return counts_of(sinks);
}

TEST(DiscoveredSamples, TheFilterDropsIgnoredEntitiesAndTheirTopicSamples) {
  // The topic key is shaped as a GUID, so InstanceHandle::of_guid turns it into a topic handle
  // just as it does for an endpoint.
  const auto chatter_key = TopicBuiltinTopicData::from_publication(publication(1)).key;
  struct Case {
    const char* name;
    IgnoredHandles ignored;
    Counts expected;
  };
  // Ignoring participant 1 drops its participant, both endpoints and both of their topic samples,
  // giving {1, 2, 1, 1}. Ignoring one endpoint drops it and its topic sample. Ignoring the Chatter
  // topic drops the two Chatter topic samples but keeps the endpoints. A writer GUID in the
  // participant set matches no participant and filters nothing.
  const std::vector<Case> cases{
      {"nothing ignored", {}, {2, 4, 2, 2}},
      {"participant 1", {.participants = {InstanceHandle::of_guid(participant_of(1))}}, {1, 2, 1, 1}},
      {"its publication", {.publications = {InstanceHandle::of_guid(writer_of(1))}}, {2, 3, 1, 2}},
      {"its subscription", {.subscriptions = {InstanceHandle::of_guid(reader_of(1))}}, {2, 3, 2, 1}},
      {"its topic", {.topics = {InstanceHandle::of_guid(chatter_key)}}, {2, 2, 2, 2}},
      {"an endpoint GUID in the participant set",
       {.participants = {InstanceHandle::of_guid(writer_of(1))}},
       {2, 4, 2, 2}},
  };
  // A null filter ignores nothing.
  EXPECT_EQ(offer_two_participants(nullptr), (Counts{2, 4, 2, 2}));
  for (const auto& c : cases) {
    const IgnoreFilter filter(c.ignored);
    EXPECT_EQ(offer_two_participants(&filter), c.expected) << c.name;
  }
}

TEST(DiscoveredSamples, ParticipantSampleCarriesTheAnnouncedGuidAndUserData) {
  const BuiltinSinks sinks;
  discovered_samples::offer_participant(sinks, nullptr, announced(3));
  EXPECT_EQ(payloads(sinks.participants()),
            Payloads{encoding_of(builtin_topics::ParticipantBuiltinTopicData{participant_of(3), {3}})});
}

TEST(BuiltinSinks, ConcurrentPushesAreAllKept) {
  const BuiltinSinks sinks;
  constexpr int kPerThread = 500;
  // Each offer_publication queues one publication sample and one topic sample, so two threads of
  // 500 offers each must leave 1,000 of each, with none lost to the concurrent pushes.
  auto pusher = [&](std::uint8_t id) {
    for (int i = 0; i < kPerThread; ++i) discovered_samples::offer_publication(sinks, nullptr, publication(id));
  };
  std::thread first(pusher, 1);
  std::thread second(pusher, 2);
  first.join();
  second.join();
  EXPECT_EQ(counts_of(sinks), (Counts{0, 2 * kPerThread, 2 * kPerThread, 0}));
}

}  // namespace
}  // namespace trellic_dcps
