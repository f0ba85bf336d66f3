/*
 * Checks the byte encodings of the builtin topic samples and the instance handles derived from
 * them. Expected encodings are built with Expect, which appends GUIDs as their 16 wire octets,
 * 32-bit values little-endian, and texts as a length followed by unpadded octets. Each test
 * compares encode() output against such a builder. Topic keys come from hashing the topic name and
 * then the type name, and instance handles come from hashing a 16-octet key.
 */
#include "trellic/dcps/builtin/builtin_topics.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "trellic/dcps/builtin/instance_handle.hpp"
#include "trellic/rtps/discovery_data/endpoint_qos.hpp"

namespace trellic_dcps::builtin_topics {
namespace {

using instance_handle::InstanceHandle;
using trellic_rtps::wire_types::EntityKind;
using Bytes = std::vector<std::uint8_t>;
using namespace trellic_rtps::endpoint_qos;

Guid participant_guid() {
  // Both GUIDs share a twelve-octet prefix and differ only in their last four octets, yet their
  // handles must still differ.
  const std::array<std::uint8_t, 16> octets{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x00, 0x00, 0x01, 0xC1};
  return Guid::from_bytes(octets.data());
}

Guid writer_guid() {
  const std::array<std::uint8_t, 16> octets{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x00, 0x00, 0x07, 0x02};
  return Guid::from_bytes(octets.data());
}

// An encode failure fails the test, but the octets written so far are still returned.
Bytes encoded(const auto& sample) {
  Bytes out;
  EXPECT_TRUE(sample.encode(out).has_value());
  return out;
}

// Expected encodings, written out element by element.
struct Expect {
  Bytes bytes;
  // Octets are appended as given, with no length prefix.
  Expect& octets(std::initializer_list<std::uint8_t> list) {
    bytes.insert(bytes.end(), list);
    return *this;
  }
  Expect& octets(std::span<const std::uint8_t> span) {
    bytes.insert(bytes.end(), span.begin(), span.end());
    return *this;
  }
  Expect& guid(const Guid& guid) {
    const auto wire = guid.to_bytes();
    bytes.insert(bytes.end(), wire.begin(), wire.end());
    return *this;
  }
  // The low octet comes first, so 0xFFFFFFFE becomes FE FF FF FF.
  Expect& u32(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return *this;
  }
  // The length counts octets, and no terminator or padding follows: "rt/chatter" takes 4 + 10
  // octets.
  Expect& text(const std::string& text) {
    u32(static_cast<std::uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    return *this;
  }
};

// The key is the GUID's 16 wire octets, and empty user data is just a zero count, 20 octets in
// all.
TEST(BuiltinTopics, ParticipantSampleIsTheKeyAndTheUserData) {
  EXPECT_EQ(encoded(ParticipantBuiltinTopicData{participant_guid(), {}}),
            (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x00, 0x00, 0x01, 0xC1, 0, 0, 0, 0}));
  EXPECT_EQ(encoded(ParticipantBuiltinTopicData{participant_guid(), {0xAA, 0xBB}}),
            Expect().guid(participant_guid()).u32(2).octets({0xAA, 0xBB}).bytes);
}

TEST(BuiltinTopics, InstanceHandleHashesTheSixteenWireOctets) {
  EXPECT_EQ(InstanceHandle::of_guid(participant_guid()).value, 0x19275636750CD98Fu);
  EXPECT_NE(InstanceHandle::of_guid(participant_guid()), InstanceHandle::of_guid(writer_guid()));
  const auto key = participant_guid().to_bytes();
  // of_key over the GUID's wire octets gives the same handle as of_guid, and hashing nothing
  // yields the FNV-1a offset basis, so the handle is FNV-1a 64 over those octets.
  EXPECT_EQ(InstanceHandle::of_key(key), InstanceHandle::of_guid(participant_guid()));
  EXPECT_EQ(instance_handle::fnv1a_64({}), instance_handle::kFnv1aOffsetBasis);
}

TEST(BuiltinTopics, TopicKeyHashesTopicThenTypeNameAndDropsUnknownKinds) {
  trellic_rtps::publication_data::PublicationBuiltinTopicData publication;
  publication.topic_name = "a";
  publication.type_name = "b";
  // Reliability is set only on the publication; the subscription below, with default QoS and the
  // same names, still yields the same key, so QoS takes no part in it.
  publication.qos.reliability.kind = ReliabilityKind::Reliable;
  const auto topic = TopicBuiltinTopicData::from_publication(publication);
  const std::array<std::uint8_t, 16> key{0x8C, 0xEC, 0x01, 0x86, 0x4C, 0xDC, 0x63, 0xAF,
                                         0x6A, 0x98, 0x45, 0xB5, 0x07, 0x44, 0x9C, 0x00};
  EXPECT_EQ(topic.key.to_bytes(), key);
  // The key is shaped as a GUID, but its entity kind reads as Unknown.
  EXPECT_EQ(topic.key.entity_id.entity_kind, EntityKind::Unknown);
  // The topic sample is the 16-octet key, then the topic and type names as texts, then two more
  // octets.
  EXPECT_EQ(encoded(topic), Expect().octets(key).octets({1, 0, 0, 0, 'a', 1, 0, 0, 0, 'b', 0x00, 0x02}).bytes);

  trellic_rtps::subscription_data::SubscriptionBuiltinTopicData subscription;
  subscription.topic_name = "a";
  subscription.type_name = "b";
  EXPECT_EQ(TopicBuiltinTopicData::from_subscription(subscription).key, topic.key);
  subscription.type_name = "c";
  EXPECT_NE(TopicBuiltinTopicData::from_subscription(subscription).key, topic.key);
  // The type name continues the topic name's hash: moving a letter across
  // the boundary changes the key.
  subscription.topic_name = "ab";
  subscription.type_name = "";
  EXPECT_NE(TopicBuiltinTopicData::from_subscription(subscription).key, topic.key);
}

trellic_rtps::publication_data::PublicationBuiltinTopicData publication_record() {
  trellic_rtps::publication_data::PublicationBuiltinTopicData record;
  record.endpoint_guid = writer_guid();
  record.participant_guid = participant_guid();
  record.topic_name = "rt/chatter";
  record.type_name = "String";
  record.qos = {
      .durability = DurabilityKind::TransientLocal,
      .reliability = {ReliabilityKind::Reliable, {0, 0x19999999}},
      .ownership = OwnershipKind::Exclusive,
      .liveliness = {LivelinessKind::ManualByTopic, {5, 0x80000000}},
      .deadline = trellic_rtps::duration::kInfinite,
      .partition = {"p1", ""},
      .user_data = {9, 9},  // not encoded
      .lifespan = {3, 7},
      .ownership_strength = -2,
  };
  return record;
}

TEST(BuiltinTopics, PublicationSampleKeepsItsFieldsInOrder) {
  const auto sample = PublicationBuiltinTopicData::from_wire(publication_record());
  const Bytes expected = Expect()
                             .guid(writer_guid())
                             .guid(participant_guid())
                             .text("rt/chatter")
                             .text("String")
                             .octets({0x01, 0x02, 0x01})
                             .u32(0xFFFFFFFE)                   // ownership strength -2
                             .u32(5)                            // lease seconds, fraction dropped
                             .octets({0xFF, 0xFF, 0xFF, 0x7F})  // infinite deadline
                             .u32(3)
                             .u32(2)
                             .text("p1")
                             .text("")
                             .bytes;
  EXPECT_EQ(encoded(sample), expected);
  // Two GUIDs take 32, "rt/chatter" 4 + 10 and "String" 4 + 6. Then come 19 for three single
  // octets and four 32-bit values, 4 for the partition count, and 6 + 4 for "p1" and "": 89 octets
  // in all.
  EXPECT_EQ(expected.size(), 32u + 4 + 10 + 4 + 6 + 19 + 4 + 6 + 4);

  auto empty_partition = sample;
  // With no partitions, the sample ends in a zero count and no texts.
  empty_partition.qos.partition.clear();
  const auto bytes = encoded(empty_partition);
  EXPECT_EQ(Bytes(bytes.end() - 4, bytes.end()), (Bytes{0, 0, 0, 0}));
}

TEST(BuiltinTopics, SubscriptionSampleHasNoStrengthAndNoLifespan) {
  trellic_rtps::subscription_data::SubscriptionBuiltinTopicData record;
  record.endpoint_guid = writer_guid();
  record.participant_guid = participant_guid();
  record.topic_name = "t";
  record.type_name = "T";
  record.qos.reliability.kind = ReliabilityKind::BestEffort;
  record.qos.liveliness.lease_duration = {10, 0};
  record.qos.deadline = {1, 0};
  record.qos.partition = {"x"};
  const auto sample = SubscriptionBuiltinTopicData::from_wire(record);
  // The subscription encoding skips ownership strength and lifespan. After the three single octets
  // come the lease 10 and the deadline 1 as seconds, then a partition count of 1 and "x".
  EXPECT_EQ(encoded(sample), Expect()
                                 .guid(writer_guid())
                                 .guid(participant_guid())
                                 .text("t")
                                 .text("T")
                                 .octets({0x00, 0x01, 0x00})
                                 .u32(10)
                                 .u32(1)
                                 .u32(1)
                                 .text("x")
                                 .bytes);
}

TEST(BuiltinTopics, StringListIsACountThenUnpaddedTexts) {
  const std::vector<std::string> texts{"ab", "", "\xC3\xA4"};
  Bytes out{0xEE};  // appended to what is there
  // The count 3 precedes the texts, the empty text is a bare zero length, and the two-octet third
  // text gets length 2.
  ASSERT_TRUE(encode_string_seq_le(texts, out).has_value());
  EXPECT_EQ(out, (Bytes{0xEE, 3, 0, 0, 0, 2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0, 2, 0, 0, 0, 0xC3, 0xA4}));
}

}  // namespace
}  // namespace trellic_dcps::builtin_topics
