// What registering a user reader builds: its slot and its announcement.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "trellic/dcps/slots/endpoint_slots.hpp"
#include "slots/endpoint_announcement.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"

namespace {

using namespace std::chrono_literals;
using namespace trellic_dcps::runtime;
using namespace trellic_rtps::endpoint_qos;
using trellic_rtps::wire_types::EntityKind;

// A user reader with a key, shared by the tests below.
const Guid kReaderGuid{{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}, {{0, 0, 1}, EntityKind::UserReaderWithKey}};

TEST(UserReaderSlot, StartsAliveWithTheConfiguredQosAndTheRegistrationTime) {
  UserReaderConfig config;
  config.topic_name = "Chatter";
  config.type_name = "std_msgs::String";
  config.qos.partition = {"north"};
  config.qos.deadline = {0, 0x80000000};  // 0.5 s
  config.qos.durability = DurabilityKind::TransientLocal;
  // A non-default consistency setting, so the check below shows the slot copies it from the
  // config.
  config.type_consistency.ignore_member_names = 1;

  // The slot takes the sending end, and the test keeps the receiving end to see what the slot
  // sends.
  auto [sample_tx, sample_rx] = trellic_dcps::sample_channel::make_channel<UserSample>();
  // The registration time stands as the last sample until a real sample arrives.
  const UserReaderSlot slot = make_user_reader_slot(kReaderGuid, config, RuntimeTime(42ms), sample_tx);
  EXPECT_EQ(slot.reader.guid(), kReaderGuid);
  EXPECT_TRUE(slot.reader.writers().empty());
  EXPECT_EQ(slot.topic_name, "Chatter");
  EXPECT_EQ(slot.qos, config.qos);
  EXPECT_EQ(slot.type_consistency.ignore_member_names, 1);
  EXPECT_EQ(slot.last_sample, RuntimeTime(42ms));
  EXPECT_TRUE(slot.writer_alive);
  EXPECT_FALSE(slot.listener->installed());
  EXPECT_EQ(slot.incompatible_qos.total_count, 0);
  // The slot holds the channel's sending end.
  EXPECT_TRUE(slot.sample_tx.send(UserSample{UserSample::Data{}}));
  // The sample arrives here, so the slot's sending end belongs to this channel.
  EXPECT_TRUE(sample_rx.try_recv().has_value());
}

// The first fragment of a sample of the given size, cut in 1344-octet fragments.
trellic_rtps::submessages::DataFragSubmessage first_fragment(const Guid& writer, std::uint64_t sample_size) {
  trellic_rtps::submessages::DataFragSubmessage frag;
  frag.writer_id = writer.entity_id;
  frag.writer_sn = 1;
  frag.fragment_starting_num = 1;
  frag.fragments_in_submessage = 1;
  // The fragment's payload is 1344 zero octets, matching fragment_size, so only sample_size
  // differs between calls.
  frag.fragment_size = 1344;
  frag.sample_size = static_cast<std::uint32_t>(sample_size);
  frag.fragment = trellic_rtps::SharedBytes(std::vector<std::uint8_t>(1344, 0));
  return frag;
}

TEST(UserReaderProtocol, ReassemblyBudgetsFollowTheLargestSampleSize) {
  const Guid writer{{{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}}, {{0, 0, 2}, EntityKind::UserWriterWithKey}};
  const auto& too_large = *trellic_rtps::metrics::counters().sample_too_large;
  // The default budget and a 2 MiB one, each tested at its limit and one octet over it.
  for (const std::uint64_t largest : {kDefaultMaxSampleBytes, std::uint64_t{2 * 1048576}}) {
    SCOPED_TRACE(largest);
    // A sample of the largest size is taken in; one octet more is given up, counted.
    for (const std::uint64_t size : {largest, largest + 1}) {
      // A fresh reader for each size keeps a fragment held from the previous size from affecting
      // this one; largest is passed as its budget.
      trellic_rtps::reliable_reader::ReliableReader reader(user_reader_protocol_config(kReaderGuid, true, largest));
      trellic_rtps::writer_proxy::WriterProxy proxy;
      proxy.guid = writer;
      reader.add_writer_proxy(proxy);
      // The counter is shared across the process, so only its change during this call is checked.
      const std::uint64_t before = too_large.get();
      (void)reader.handle_data_frag(writer.prefix, first_fragment(writer, size), RuntimeTime(0ms));
      const bool taken = size <= largest;
      // A sample that is taken in leaves an incomplete sample in the assembler; a refused one
      // leaves nothing there.
      EXPECT_EQ(reader.writers()[0].assembler.has_incomplete(), taken) << size;
      EXPECT_EQ(too_large.get() - before, taken ? 0u : 1u) << size;
    }
  }
}

TEST(SubscriptionForUserReader, AnnouncesTheReaderWithNothingOptional) {
  UserReaderConfig config;
  config.topic_name = "Chatter";  // seven octets
  config.type_name = "Str";
  const std::vector<std::int16_t> runtime_representations{0, 2};
  // The reliability kind follows default_qos, while max_blocking_time is the same in both cases.
  for (const bool reliable : {true, false}) {
    config.qos = default_qos(reliable);
    const auto data = subscription_for_user_reader(kReaderGuid, config, runtime_representations);
    EXPECT_EQ(data.qos.reliability.kind, reliable ? ReliabilityKind::Reliable : ReliabilityKind::BestEffort);
    EXPECT_EQ(data.qos.reliability.max_blocking_time, (trellic_rtps::duration::Duration{0, 0x19999999}));
  }
  // After the loop, config.qos holds default_qos(false).
  const auto data = subscription_for_user_reader(kReaderGuid, config, runtime_representations);
  EXPECT_EQ(data.endpoint_guid, kReaderGuid);
  EXPECT_EQ(data.participant_guid, (Guid{kReaderGuid.prefix, trellic_rtps::wire_types::kEntityIdParticipant}));
  // With no representations set in the config, the runtime's list is announced.
  EXPECT_EQ(data.data_representation, runtime_representations);
  EXPECT_EQ(data.qos.deadline, trellic_rtps::duration::kInfinite);
  // Header, two GUIDs, the names, durability, reliability, ownership,
  // liveliness, deadline, representations and the sentinel: nothing else.
  EXPECT_EQ(data.to_pl_cdr_le().value().size(), 148u);

  // An explicitly empty list, unlike no list at all, announces no representations.
  config.data_representations = std::vector<std::int16_t>{};
  EXPECT_TRUE(subscription_for_user_reader(kReaderGuid, config, runtime_representations).data_representation.empty());
}

}  // namespace
