// What registering a user writer builds: its slot, its announcement, and the
// frame each of its samples travels in.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "trellic/dcps/slots/endpoint_slots.hpp"
#include "slots/endpoint_announcement.hpp"
#include "trellic/dcps/slots/sample_framing.hpp"

namespace {

using namespace std::chrono_literals;
using namespace trellic_dcps::runtime;
using namespace trellic_rtps::endpoint_qos;
using trellic_rtps::wire_types::EntityKind;

const Guid kWriterGuid{{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}, {{0, 0, 1}, EntityKind::UserWriterWithKey}};

TEST(UserWriterSlot, StartsWithTheConfiguredQosAndTheRegistrationTime) {
  UserWriterConfig config;
  config.topic_name = "Chatter";
  config.type_name = "std_msgs::String";
  config.qos.partition = {"north"};
  config.qos.deadline = {0, 0x80000000};  // 0.5 s
  config.qos.lifespan = {2, 0};
  config.qos.liveliness.kind = LivelinessKind::ManualByParticipant;

  // The slot takes the registration time as its last assertion, while last_write stays empty until
  // the first write.
  UserWriterSlot slot = make_user_writer_slot(kWriterGuid, config, RuntimeTime(42ms));
  EXPECT_EQ(slot.writer.guid(), kWriterGuid);
  EXPECT_TRUE(slot.writer.reader_proxies().empty());
  EXPECT_EQ(slot.topic_name, "Chatter");
  EXPECT_EQ(slot.type_name, "std_msgs::String");
  EXPECT_EQ(slot.qos, config.qos);
  EXPECT_FALSE(slot.last_write.has_value());
  EXPECT_EQ(slot.last_assert, RuntimeTime(42ms));
  EXPECT_FALSE(slot.data_representations.has_value());

  // The history keeps the newest 32 samples.
  const std::vector<std::uint8_t> sample{0, 7, 0, 0};
  // Thirty-three writes into a history that keeps 32 push out the first sample, so the oldest
  // sequence number left is 2.
  for (int i = 0; i < 33; ++i) ASSERT_TRUE(slot.writer.write(sample).has_value());
  EXPECT_EQ(slot.writer.history().len(), 32u);
  EXPECT_EQ(slot.writer.history().min_sn(), 2);
}

TEST(PublicationForUserWriter, AnnouncesTheConfiguredQosAndTheRuntimeRepresentations) {
  UserWriterConfig config;
  config.topic_name = "Chatter";
  config.type_name = "std_msgs::String";
  const std::vector<std::int16_t> runtime_representations{0, 2};

  // Reliable unless configured otherwise, with a 100 ms maximum blocking time.
  EXPECT_EQ(config.qos.reliability,
            (ReliabilityQos{ReliabilityKind::Reliable, trellic_rtps::duration::Duration{0, 0x19999999}}));
  // Setting ownership, strength and lifespan away from their defaults shows that the announcement
  // copies the whole configured QoS, not only a few fields.
  config.qos.ownership = OwnershipKind::Exclusive;
  config.qos.ownership_strength = 7;
  config.qos.lifespan = {3, 0};
  EXPECT_EQ(publication_for_user_writer(kWriterGuid, config, runtime_representations).qos, config.qos);
  // Back to default QoS, so the checks below show the rest of the announcement apart from QoS
  // settings.
  config.qos = {};
  const auto data = publication_for_user_writer(kWriterGuid, config, runtime_representations);
  EXPECT_EQ(data.endpoint_guid, kWriterGuid);
  // The participant GUID reuses the writer's prefix with the participant entity id.
  EXPECT_EQ(data.participant_guid, (Guid{kWriterGuid.prefix, trellic_rtps::wire_types::kEntityIdParticipant}));
  EXPECT_EQ(data.topic_name, "Chatter");
  EXPECT_EQ(data.type_name, "std_msgs::String");
  // With no representations configured, the runtime list {0, 2} is announced as given.
  EXPECT_EQ(data.data_representation, runtime_representations);
  EXPECT_EQ(data.qos, EndpointQos{});
  ASSERT_TRUE(data.type_identifier.has_value());
  EXPECT_EQ(data.type_identifier->discriminator(), 0);

  // A configured list replaces the runtime one in the announcement.
  config.data_representations = std::vector<std::int16_t>{2};
  EXPECT_EQ(publication_for_user_writer(kWriterGuid, config, runtime_representations).data_representation,
            (std::vector<std::int16_t>{2}));
}

TEST(SampleFraming, PrefixesTheCdr2LittleEndianHeaderAndPadsToFourOctets) {
  // The sizes give different remainders modulo 4, and include an empty payload and a large one.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{1531}, std::size_t{1532},
                                 std::size_t{1533}, std::size_t{70'001}}) {
    std::vector<std::uint8_t> payload(size);
    // A position-dependent byte pattern, so a shifted or truncated copy of the payload fails the
    // comparison below.
    for (std::size_t i = 0; i < size; ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const auto framed = framed_sample(payload);
    const std::vector<std::uint8_t> frame(framed.span().begin(), framed.span().end());
    // Octets needed to reach a multiple of four, for example 1531 % 4 = 3 gives (4 - 3) % 4 = 1,
    // and 1532 gives 0.
    const std::size_t padding = (4 - size % 4) % 4;
    ASSERT_EQ(frame.size(), 4 + size + padding) << size;
    // The fourth header octet carries the padding count, so a reader can find where the payload
    // ends.
    EXPECT_EQ(std::vector<std::uint8_t>(frame.begin(), frame.begin() + 4),
              (std::vector<std::uint8_t>{0, 7, 0, static_cast<std::uint8_t>(padding)}))
        << size;
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), frame.begin() + 4)) << size;
    // Whatever comes after the payload must be zero.
    EXPECT_TRUE(std::all_of(frame.begin() + 4 + static_cast<std::ptrdiff_t>(size), frame.end(),
                            [](std::uint8_t octet) { return octet == 0; }))
        << size;
  }
}

}  // namespace
