// Creating readers, taking samples and releasing reader and runtime handles
// through the C-callable functions.

#include "trellic/trellic-c/handles.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "trellic/dcps/testing/runtime_probe.hpp"

namespace {

using trellic_dcps::runtime::RuntimeProbe;
using trellic_dcps::runtime::UserReaderSlot;
using trellic_dcps::runtime::UserSample;
using Bytes = std::vector<std::uint8_t>;

// Handles in this file are released through trellic_reader_destroy and trellic_runtime_destroy, as
// a C caller would release them.
struct ReaderDeleter {
  void operator()(trellic::TrellicReader* reader) const { trellic_reader_destroy(reader); }
};
struct RuntimeDeleter {
  void operator()(trellic::TrellicRuntime* runtime) const { trellic_runtime_destroy(runtime); }
};
using ReaderHandle = std::unique_ptr<trellic::TrellicReader, ReaderDeleter>;
using RuntimeHandle = std::unique_ptr<trellic::TrellicRuntime, RuntimeDeleter>;

// Puts a sample into the reader's channel as the receive path would.
void deliver(const trellic::TrellicReader& reader, UserSample sample) {
  // with_reader_slot runs the lambda on the slot of this reader's entity id. Any result other than
  // true fails the calling test without stopping it.
  EXPECT_EQ(RuntimeProbe::with_reader_slot(*reader.runtime, reader.entity_id,
                                           [&](UserReaderSlot& slot) { return slot.sample_tx.send(std::move(sample)); }),
            true);
}

// A data sample made here sets no encapsulation, and the encapsulated take reports such a sample
// as 0x0007.
UserSample data(Bytes payload) { return UserSample{UserSample::Data{.payload = std::move(payload)}}; }
// A Lifecycle notice carries no payload, and take passes over it to the next data sample.
UserSample disposal() { return UserSample{UserSample::Lifecycle{}}; }

struct Taken {
  std::int32_t status;
  std::uint8_t* data;
  std::uint64_t length;
};

Taken take(trellic::TrellicReader* reader) {
  // The take(nullptr) case relies on this preset: a refused call leaves length at 99.
  Taken taken{0, reinterpret_cast<std::uint8_t*>(&taken), 99};  // overwritten by every status but -2
  taken.status = trellic_reader_take(reader, &taken.data, &taken.length);
  return taken;
}

// The payload handed over, released as the caller must.
Bytes payload_of(const Taken& taken) {
  // The octets are copied before the free. An empty sample's non-null pointer is not freed, the
  // same rule the stream peer follows.
  Bytes bytes(taken.data, taken.data + taken.length);
  if (taken.length > 0) std::free(taken.data);
  return bytes;
}

// The reliability kind of the newest subscription the runtime announced.
trellic_rtps::endpoint_qos::ReliabilityKind announced_reliability(trellic_dcps::runtime::DcpsRuntime& runtime) {
  // The newest subscription is the change with the highest sequence number in the subscriptions
  // writer's history, decoded from little-endian PL_CDR. This needs at least one announced
  // subscription.
  return RuntimeProbe::with_sedp(runtime, [](const trellic_dcps::runtime::SedpStack& sedp) {
           const auto& history = sedp.subscriptions_writer.history();
           const auto* newest = history.get(history.max_sn().value());
           return trellic_rtps::subscription_data::SubscriptionBuiltinTopicData::from_pl_cdr_le(newest->payload.span())
               .value()
               .qos.reliability.kind;
         })
      .value();
}

TEST(ReaderCreate, RefusesNullAndNonUtf8ArgumentsWithoutRegistering) {
  RuntimeHandle runtime(trellic_runtime_create(0));
  ASSERT_TRUE(runtime);
  // 0xC3 opens a two-octet UTF-8 sequence whose second octet must lie in 0x80..0xBF, so the '('
  // after it makes the string invalid.
  const char bad[] = {'t', static_cast<char>(0xC3), '(', 0};
  struct Case {
    const trellic::TrellicRuntime* runtime;
    const char* topic;
    const char* type;
  };
  // Each case spoils exactly one argument: a null runtime, topic or type, or a non-UTF-8 topic or
  // type.
  const Case cases[] = {
      {nullptr, "Chatter", "Text"}, {runtime.get(), nullptr, "Text"}, {runtime.get(), "Chatter", nullptr},
      {runtime.get(), bad, "Text"}, {runtime.get(), "Chatter", bad},
  };
  for (const Case& c : cases) EXPECT_EQ(trellic_reader_create(c.runtime, c.topic, c.type, 1), nullptr);
  // Refused creations register nothing, so the runtime still counts zero user readers.
  EXPECT_EQ(runtime->runtime->user_reader_count(), 0u);
}

TEST(ReaderCreate, RegistersAndAnnouncesTheReliabilityFlag) {
  RuntimeHandle runtime(trellic_runtime_create(0));
  ASSERT_TRUE(runtime);
  using trellic_rtps::endpoint_qos::ReliabilityKind;
  // Flag 7 is announced as Reliable and flag 0 as BestEffort. Each reader is destroyed at the end
  // of its pass, and the check reads the newest announcement, so it sees the one just made.
  for (const auto& [flag, kind] :
       {std::pair{7, ReliabilityKind::Reliable}, std::pair{0, ReliabilityKind::BestEffort}}) {
    ReaderHandle reader(trellic_reader_create(runtime.get(), "Chatter", "Text", flag));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->entity_id.entity_kind, trellic_rtps::wire_types::EntityKind::UserReaderWithKey);
    EXPECT_EQ(announced_reliability(*runtime->runtime), kind) << flag;
    EXPECT_TRUE(RuntimeProbe::with_reader_slot(*runtime->runtime, reader->entity_id, [&](const UserReaderSlot& slot) {
      EXPECT_EQ(slot.topic_name, "Chatter");
      // The slot keeps the topic and the default QoS for the announced reliability kind.
      EXPECT_EQ(slot.qos, trellic_rtps::endpoint_qos::default_qos(kind == ReliabilityKind::Reliable));
    }));
  }
}

TEST(ReaderTake, HandsOverDataSamplesInOrderAndSkipsLifecycleNotices) {
  RuntimeHandle runtime(trellic_runtime_create(0));
  ReaderHandle reader(trellic_reader_create(runtime.get(), "Chatter", "Text", 1));
  ASSERT_TRUE(reader);

  deliver(*reader, disposal());
  deliver(*reader, disposal());
  // With only lifecycle notices queued, the take answers status 0 with a null pointer and zero
  // length, which is the no-sample answer.
  Taken nothing = take(reader.get());
  EXPECT_EQ(nothing.status, 0);
  EXPECT_EQ(nothing.data, nullptr);
  EXPECT_EQ(nothing.length, 0u);

  deliver(*reader, data({1, 2, 3, 4, 5}));
  deliver(*reader, disposal());
  deliver(*reader, data({}));
  deliver(*reader, data({6}));
  const Taken five = take(reader.get());
  EXPECT_EQ(five.status, 0);
  EXPECT_EQ(payload_of(five), (Bytes{1, 2, 3, 4, 5}));
  // An empty sample is told apart from no sample by its pointer.
  const Taken empty = take(reader.get());
  EXPECT_EQ(empty.status, 0);
  EXPECT_NE(empty.data, nullptr);
  EXPECT_EQ(empty.length, 0u);
  EXPECT_EQ(payload_of(take(reader.get())), (Bytes{6}));
  nothing = take(reader.get());
  EXPECT_EQ(nothing.data, nullptr);
  EXPECT_EQ(nothing.length, 0u);
}

// Takes move samples out of the channel in batches: samples that arrive
// while a batch is being handed out come after it, each exactly once.
TEST(ReaderTake, KeepsOrderAcrossBatchesWhileSamplesKeepArriving) {
  RuntimeHandle runtime(trellic_runtime_create(0));
  ReaderHandle reader(trellic_reader_create(runtime.get(), "Chatter", "Text", 1));
  ASSERT_TRUE(reader);
  std::uint8_t next_delivered = 0;
  std::uint8_t next_taken = 0;
  auto deliver_some = [&](int count) {
    // Sample n is n % 7 + 1 octets, all equal to n; for example, sample 10 is four octets of 10. A
    // sample out of place therefore differs in length or contents, and 205 samples keep n below
    // 256.
    for (int i = 0; i < count; ++i, ++next_delivered) deliver(*reader, data(Bytes(next_delivered % 7 + 1, next_delivered)));
  };
  auto take_some = [&](int count) {
    for (int i = 0; i < count; ++i, ++next_taken) {
      // int{next_taken} prints the number rather than a character. A failed ASSERT_EQ returns from
      // this lambda only, and the test goes on.
      ASSERT_EQ(payload_of(take(reader.get())), Bytes(next_taken % 7 + 1, next_taken)) << int{next_taken};
    }
  };
  // 100 in, 30 out, 100 in, then 150 out (the last 70 of the first batch and 80 of the second).
  // Then 5 in and 25 out (20 + 5), so all 205 are taken and nothing is left.
  deliver_some(100);
  take_some(30);
  deliver_some(100);
  take_some(150);
  deliver_some(5);
  take_some(25);
  const Taken nothing = take(reader.get());
  EXPECT_EQ(nothing.data, nullptr);
}

TEST(ReaderTake, RefusesNullArgumentsAndReportsAPoisonedHandle) {
  RuntimeHandle runtime(trellic_runtime_create(0));
  ReaderHandle reader(trellic_reader_create(runtime.get(), "Chatter", "Text", 1));
  ASSERT_TRUE(reader);
  std::uint8_t* out = nullptr;
  std::uint64_t length = 0;
  // A null reader, output pointer or length pointer is each refused with -2.
  EXPECT_EQ(trellic_reader_take(nullptr, &out, &length), -2);
  EXPECT_EQ(trellic_reader_take(reader.get(), nullptr, &length), -2);
  EXPECT_EQ(trellic_reader_take(reader.get(), &out, nullptr), -2);
  const Taken untouched = take(nullptr);
  EXPECT_EQ(untouched.length, 99u);

  deliver(*reader, data({1}));
  // After poison, each take answers -5 with a null pointer and zero length on both attempts, and
  // the sample {1} delivered earlier is not handed over.
  reader->samples.poison();
  for (int attempt = 0; attempt < 2; ++attempt) {
    const Taken refused = take(reader.get());
    EXPECT_EQ(refused.status, -5);
    EXPECT_EQ(refused.data, nullptr);
    EXPECT_EQ(refused.length, 0u);
  }
}

TEST(ReaderTake, TheEncapsulatedTakeAlsoNamesEachSamplesEncoding) {
  RuntimeHandle runtime(trellic_runtime_create(0));
  ReaderHandle reader(trellic_reader_create(runtime.get(), "Chatter", "Text", 1));
  ASSERT_TRUE(reader);
  std::uint8_t* out = nullptr;
  std::uint64_t length = 0;
  std::uint16_t encapsulation = 0xBEEF;
  // A null encapsulation pointer is refused with -2, like the other null outputs.
  EXPECT_EQ(trellic_reader_take_encapsulated(reader.get(), &out, &length, nullptr), -2);
  EXPECT_EQ(trellic_reader_take_encapsulated(reader.get(), &out, &length, &encapsulation), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(encapsulation, 0xBEEF) << "no sample: left alone";

  UserSample xcdr1 = data({1, 2});
  // The octets {0x00, 0x01} come out as 0x0001, the first octet being the high one. The disposal
  // delivered before this sample is skipped.
  std::get<UserSample::Data>(xcdr1.value).encapsulation = {0x00, 0x01};
  deliver(*reader, disposal());
  deliver(*reader, std::move(xcdr1));
  deliver(*reader, data({3}));
  ASSERT_EQ(trellic_reader_take_encapsulated(reader.get(), &out, &length, &encapsulation), 0);
  EXPECT_EQ(payload_of({0, out, length}), (Bytes{1, 2}));
  EXPECT_EQ(encapsulation, 0x0001);
  ASSERT_EQ(trellic_reader_take_encapsulated(reader.get(), &out, &length, &encapsulation), 0);
  EXPECT_EQ(payload_of({0, out, length}), (Bytes{3}));
  EXPECT_EQ(encapsulation, 0x0007);
}

// A closed reader takes nothing more in and keeps what it took in: it leaves
// the runtime and gives up its share (so that releasing the runtime handle
// then stops the participant), while takes still hand over every sample it
// had received, those a take already moved out of the channel included.
TEST(ReaderClose, LeavesTheRuntimeAndKeepsWhatItReceivedForTakes) {
  trellic::TrellicRuntime* runtime = trellic_runtime_create(0);
  ASSERT_NE(runtime, nullptr);
  ReaderHandle reader(trellic_reader_create(runtime, "Chatter", "Text", TRELLIC_RELIABLE_AND_BEST_EFFORT));
  ASSERT_TRUE(reader);
  // A weak_ptr watches the participant without holding a share of it.
  const std::weak_ptr<trellic_dcps::runtime::DcpsRuntime> participant = runtime->runtime;
  deliver(*reader, data({1}));
  deliver(*reader, data({2, 2}));
  // Taking {1} moves {2, 2} out of the channel in the same batch, and {3} arrives afterwards. This
  // covers both kinds of sample the closed reader must keep.
  EXPECT_EQ(payload_of(take(reader.get())), (Bytes{1}));
  deliver(*reader, data({3}));

  trellic_reader_close(reader.get());
  EXPECT_EQ(runtime->runtime->user_reader_count(), 0u) << "the reader left";
  // The closed reader holds no share, so destroying the runtime handle next ends the participant.
  EXPECT_EQ(participant.use_count(), 1) << "only the runtime handle holds a share";
  trellic_reader_close(reader.get());  // a second close changes nothing
  trellic_runtime_destroy(runtime);
  EXPECT_TRUE(participant.expired());

  EXPECT_EQ(payload_of(take(reader.get())), (Bytes{2, 2}));
  EXPECT_EQ(payload_of(take(reader.get())), (Bytes{3}));
  const Taken nothing = take(reader.get());
  EXPECT_EQ(nothing.status, 0);
  EXPECT_EQ(nothing.data, nullptr);
  // Closing a null reader is allowed and has no visible effect.
  trellic_reader_close(nullptr);
}

TEST(HandleRelease, TheLastHandleStopsTheParticipantWhicheverGoesLast) {
  for (const bool runtime_first : {true, false}) {
    trellic::TrellicRuntime* runtime = trellic_runtime_create(0);
    ASSERT_NE(runtime, nullptr);
    trellic::TrellicReader* reader = trellic_reader_create(runtime, "Chatter", "Text", 1);
    ASSERT_NE(reader, nullptr);
    // A listener is installed so that destroying the reader has one to clear, which the second
    // order checks.
    ASSERT_TRUE(runtime->runtime->set_user_reader_listener(reader->entity_id, [](std::span<const std::uint8_t>) {}));
    const std::weak_ptr<trellic_dcps::runtime::DcpsRuntime> participant = runtime->runtime;
    const auto entity_id = reader->entity_id;

    if (runtime_first) {
      // With the runtime released first, the reader's share keeps the participant alive until the
      // reader goes.
      trellic_runtime_destroy(runtime);
      EXPECT_FALSE(participant.expired()) << "the reader still holds a share";
      trellic_reader_destroy(reader);
    } else {
      // What the slot shares with the receive path outlives the slot.
      std::shared_ptr<trellic_dcps::runtime::ReaderListenerCell> listener;
      std::optional<trellic_dcps::sample_channel::Sender<UserSample>> sample_tx;
      // Copies of the listener cell and the sample sender are taken before the reader goes, so
      // they can be inspected afterwards.
      ASSERT_TRUE(RuntimeProbe::with_reader_slot(*runtime->runtime, entity_id, [&](const UserReaderSlot& slot) {
        listener = slot.listener;
        sample_tx = slot.sample_tx;
      }));
      trellic_reader_destroy(reader);
      EXPECT_FALSE(runtime->runtime->user_reader_status(entity_id).has_value()) << "destroying the reader removes it";
      EXPECT_FALSE(listener->installed()) << "destroying the reader clears its listener";
      EXPECT_FALSE(sample_tx->send(UserSample{UserSample::Data{}})) << "nobody takes any more";
      EXPECT_FALSE(participant.expired());
      trellic_runtime_destroy(runtime);
    }
    // Shutdown joined the threads before the runtime was released.
    EXPECT_TRUE(participant.expired());
  }
  // Destroying null handles is allowed.
  trellic_reader_destroy(nullptr);
  trellic_runtime_destroy(nullptr);
}

}  // namespace
