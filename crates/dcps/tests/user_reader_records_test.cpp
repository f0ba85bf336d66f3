// What registering a user reader builds: its slot and its announcement.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "trellic/dcps/slots/endpoint_slots.hpp"
#include "crates/dcps/src/slots/endpoint_announcement.hpp"

namespace {

using namespace std::chrono_literals;
using namespace trellic_dcps::runtime;
using trellic_rtps::wire_types::EntityKind;

const Guid kReaderGuid{{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}, {{0, 0, 1}, EntityKind::UserReaderWithKey}};

TEST(UserReaderSlot, StartsAliveWithConvertedQosAndTheRegistrationTime) {
  UserReaderConfig config;
  config.topic_name = "Chatter";
  config.type_name = "std_msgs::String";
  config.partitions = {"north"};
  config.deadline = {0, 0x80000000};  // 0.5 s
  config.durability_kind = 1;
  config.type_consistency.ignore_member_names = 1;

  auto [sample_tx, sample_rx] = trellic_dcps::sample_channel::make_channel<UserSample>();
  const UserReaderSlot slot = make_user_reader_slot(kReaderGuid, config, RuntimeTime(42ms), sample_tx);
  EXPECT_EQ(slot.reader.guid(), kReaderGuid);
  EXPECT_TRUE(slot.reader.writers().empty());
  EXPECT_EQ(slot.topic_name, "Chatter");
  EXPECT_EQ(slot.partitions, (std::vector<std::string>{"north"}));
  EXPECT_EQ(slot.deadline_ns, 500'000'000u);
  EXPECT_EQ(slot.lease_ns, 0u);
  EXPECT_EQ(slot.durability_kind, 1u);
  EXPECT_EQ(slot.type_consistency.ignore_member_names, 1);
  EXPECT_EQ(slot.last_sample, RuntimeTime(42ms));
  EXPECT_TRUE(slot.writer_alive);
  EXPECT_FALSE(slot.listener->installed());
  EXPECT_EQ(slot.incompatible_qos.total_count, 0);
  // The slot holds the channel's sending end.
  EXPECT_TRUE(slot.sample_tx.send(UserSample{UserSample::Data{}}));
  EXPECT_TRUE(sample_rx.try_recv().has_value());
}

TEST(SubscriptionForUserReader, AnnouncesTheReaderWithNothingOptional) {
  UserReaderConfig config;
  config.topic_name = "Chatter";  // seven octets
  config.type_name = "Str";
  const std::vector<std::int16_t> runtime_representations{0, 2};
  for (const bool reliable : {true, false}) {
    config.reliable = reliable;
    const auto data = subscription_for_user_reader(kReaderGuid, config, runtime_representations);
    EXPECT_EQ(data.reliability.kind, reliable ? 2u : 1u);
    EXPECT_EQ(data.reliability.max_blocking_time, (trellic_rtps::duration::Duration{0, 0x19999999}));
  }
  const auto data = subscription_for_user_reader(kReaderGuid, config, runtime_representations);
  EXPECT_EQ(data.endpoint_guid, kReaderGuid);
  EXPECT_EQ(data.participant_guid, (Guid{kReaderGuid.prefix, trellic_rtps::wire_types::kEntityIdParticipant}));
  EXPECT_EQ(data.data_representation, runtime_representations);
  EXPECT_EQ(data.deadline, trellic_rtps::duration::kInfinite);
  // Header, two GUIDs, the names, durability, reliability, ownership,
  // liveliness, deadline, representations and the sentinel: nothing else.
  EXPECT_EQ(data.to_pl_cdr_le().value().size(), 148u);

  config.data_representations = std::vector<std::int16_t>{};
  EXPECT_TRUE(subscription_for_user_reader(kReaderGuid, config, runtime_representations).data_representation.empty());
}

}  // namespace
