// Creating writers, writing and waiting for matches through the C-callable
// functions.

#include "trellic/trellic-c/handles.hpp"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "trellic/dcps/testing/forged_participant.hpp"
#include "trellic/dcps/testing/runtime_probe.hpp"
#include "trellic/testing/eventually.hpp"

namespace {

using trellic_dcps::runtime::RuntimeProbe;
using trellic_dcps::runtime::UserWriterSlot;

using RuntimeHandle = std::unique_ptr<trellic::TrellicRuntime>;
using WriterHandle = std::unique_ptr<trellic::TrellicWriter>;
struct ReaderRelease {
  void operator()(trellic::TrellicReader* reader) const { trellic_reader_destroy(reader); }
};
using ReaderHandle = std::unique_ptr<trellic::TrellicReader, ReaderRelease>;

std::size_t running_threads() {
  std::size_t count = 0;
  DIR* tasks = opendir("/proc/self/task");
  while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] == '.' ? 0 : 1;
  closedir(tasks);
  return count;
}

std::vector<std::uint8_t> history_payload(const trellic::TrellicWriter& writer, std::int64_t sn) {
  return RuntimeProbe::with_writer_slot(*writer.runtime, writer.entity_id,
                                        [sn](const UserWriterSlot& slot) -> std::vector<std::uint8_t> {
                                          const auto* change = slot.writer.history().get(sn);
                                          if (change == nullptr) return {};
                                          const auto bytes = change->payload.span();
                                          return {bytes.begin(), bytes.end()};
                                        })
      .value_or(std::vector<std::uint8_t>{});
}

TEST(WriterCreate, RefusesNullAndNonUtf8ArgumentsWithoutRegistering) {
  RuntimeHandle runtime(trellic_runtime_create(0));
  ASSERT_TRUE(runtime);
  const char bad[] = {'t', static_cast<char>(0xC3), '(', 0};
  struct Case {
    const trellic::TrellicRuntime* runtime;
    const char* topic;
    const char* type;
  };
  const Case cases[] = {
      {nullptr, "Chatter", "Text"}, {runtime.get(), nullptr, "Text"}, {runtime.get(), "Chatter", nullptr},
      {runtime.get(), bad, "Text"}, {runtime.get(), "Chatter", bad},
  };
  for (const Case& c : cases) EXPECT_EQ(trellic_writer_create(c.runtime, c.topic, c.type, 1), nullptr);
  EXPECT_EQ(runtime->runtime->user_writer_count(), 0u);
}

TEST(WriterCreate, RegistersAWriterWithDefaultsAndTheReliabilityFlag) {
  RuntimeHandle runtime(trellic_runtime_create(0));
  ASSERT_TRUE(runtime);
  WriterHandle reliable(trellic_writer_create(runtime.get(), "Chatter", "Text", 7));
  WriterHandle best_effort(trellic_writer_create(runtime.get(), "Chatter", "Text", 0));
  ASSERT_TRUE(reliable && best_effort);
  for (const auto* writer : {reliable.get(), best_effort.get()}) {
    const bool is_reliable = writer == reliable.get();
    EXPECT_TRUE(RuntimeProbe::with_writer_slot(*runtime->runtime, writer->entity_id, [&](const UserWriterSlot& slot) {
      EXPECT_EQ(slot.qos, trellic_rtps::endpoint_qos::default_qos(is_reliable));
      EXPECT_EQ(slot.topic_name, "Chatter");
    }));
  }
}

TEST(WriterWrite, FramesTheBytesAndChecksItsArguments) {
  RuntimeHandle runtime(trellic_runtime_create(0));
  WriterHandle writer(trellic_writer_create(runtime.get(), "Chatter", "Text", 1));
  ASSERT_TRUE(writer);
  const std::uint8_t hello[] = {'h', 'i'};

  EXPECT_EQ(trellic_writer_write(nullptr, hello, 2), -2);
  EXPECT_EQ(trellic_writer_write(writer.get(), nullptr, 5), -2);
  EXPECT_EQ(trellic_writer_write(writer.get(), nullptr, 0), 0);
  EXPECT_EQ(trellic_writer_write(writer.get(), hello, 2), 0);
  EXPECT_EQ(history_payload(*writer, 1), (std::vector<std::uint8_t>{0, 7, 0, 0}));
  EXPECT_EQ(history_payload(*writer, 2), (std::vector<std::uint8_t>{0, 7, 0, 2, 'h', 'i', 0, 0}));
  EXPECT_EQ(history_payload(*writer, 3), std::vector<std::uint8_t>{});

  // A writer whose slot failed cannot write.
  RuntimeProbe::poison_writer_slot(*writer->runtime, writer->entity_id);
  EXPECT_EQ(trellic_writer_write(writer.get(), hello, 2), -1);
}

TEST(WriterWaitForMatched, AnswersNullHandlesAndTimesOutWithoutReaders) {
  EXPECT_EQ(trellic_writer_wait_for_matched(nullptr, 0, 0), -2);
  RuntimeHandle runtime(trellic_runtime_create(0));
  WriterHandle writer(trellic_writer_create(runtime.get(), "Chatter", "Text", 1));
  ASSERT_TRUE(writer);
  EXPECT_EQ(trellic_writer_wait_for_matched(writer.get(), 0, 0), 0);
  EXPECT_EQ(trellic_writer_wait_for_matched(writer.get(), 1, 0), -4);
  EXPECT_EQ(trellic_writer_wait_for_matched(writer.get(), 1, 30), -4);
}

// The payloads the reader takes within the limit, until it has count.
std::vector<std::vector<std::uint8_t>> take_up_to(trellic::TrellicReader& reader, std::size_t count,
                                                  std::chrono::milliseconds limit) {
  std::vector<std::vector<std::uint8_t>> taken;
  trellic_testing::eventually(
      [&] {
        std::uint8_t* data = nullptr;
        std::uint64_t length = 0;
        while (taken.size() < count && trellic_reader_take(&reader, &data, &length) == 0 && data != nullptr) {
          taken.emplace_back(data, data + length);
          if (length > 0) std::free(data);
        }
        return taken.size() >= count;
      },
      limit);
  return taken;
}

// A best-effort reader never answers the writer, and its participant's
// acknowledgement of the announcement does not show that its peer has
// matched the writer yet: a wait that finds every reader knowing the writer
// by that sign goes on 200 ms (within its time-out). A reliable reader's own
// acknowledgement shows it: that wait returns at once. Either way the frames
// written as soon as the wait returns reach the reader, the first included.
TEST(WriterWaitForMatched, GivesABestEffortReaderItsPeerAMomentToMatch) {
  using Clock = std::chrono::steady_clock;
  const std::vector<std::vector<std::uint8_t>> frames{{1}, {2}, {3}, {4}, {5}};
  for (const std::int32_t reliable : {0, 1}) {
    SCOPED_TRACE(reliable == 0 ? "best-effort reader" : "reliable reader");
    RuntimeHandle publisher(trellic_runtime_create(0));
    RuntimeHandle subscriber(trellic_runtime_create(0));
    ASSERT_TRUE(publisher && subscriber);
    WriterHandle writer(trellic_writer_create(publisher.get(), "Chatter", "Text", 1));
    ReaderHandle reader(trellic_reader_create(subscriber.get(), "Chatter", "Text", reliable));
    ASSERT_TRUE(writer && reader);
    ASSERT_EQ(trellic_writer_wait_for_matched(writer.get(), 1, 10'000), 0);
    // Every reader knows the writer now: only the settle time is left.
    const auto start = Clock::now();
    EXPECT_EQ(trellic_writer_wait_for_matched(writer.get(), 1, 10'000), 0);
    const auto waited = Clock::now() - start;
    if (reliable == 0) {
      EXPECT_GE(waited, std::chrono::milliseconds(200));
    } else {
      EXPECT_LT(waited, std::chrono::milliseconds(200));
    }
    for (const auto& frame : frames) ASSERT_EQ(trellic_writer_write(writer.get(), frame.data(), frame.size()), 0);
    EXPECT_EQ(take_up_to(*reader, frames.size(), std::chrono::milliseconds(5000)), frames);
    // A look without time-out counts the reader as it is.
    EXPECT_EQ(trellic_writer_wait_for_matched(writer.get(), 1, 0), 0);
  }
}

// A participant that sends us SEDP traffic before its announcement may have
// readers of the topic: the wait holds the first write back for it. One that
// never announces itself holds it back only within the wait's time-out, the
// readers that are there still count, and once it has aged out (2 s after it
// was first heard) it holds back nothing more.
TEST(WriterWaitForMatched, AParticipantThatNeverAnnouncesItselfOnlyDelaysTheWaitWithinItsTimeOut) {
  using Clock = std::chrono::steady_clock;
  RuntimeHandle publisher(trellic_runtime_create(0));
  RuntimeHandle subscriber(trellic_runtime_create(0));
  ASSERT_TRUE(publisher && subscriber);
  WriterHandle writer(trellic_writer_create(publisher.get(), "Chatter", "Text", 1));
  ReaderHandle reader(trellic_reader_create(subscriber.get(), "Chatter", "Text", 1));
  ASSERT_TRUE(writer && reader);
  ASSERT_EQ(trellic_writer_wait_for_matched(writer.get(), 1, 10'000), 0);
  EXPECT_FALSE(publisher->runtime->participants_pending());

  trellic_dcps::testing::ForgedParticipant stranger(1, *publisher->runtime);
  stranger.announce(stranger.subscription(1, "Chatter"));
  ASSERT_TRUE(trellic_testing::eventually([&] { return publisher->runtime->participants_pending(); }));
  const auto start = Clock::now();
  EXPECT_EQ(trellic_writer_wait_for_matched(writer.get(), 1, 300), 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_EQ(trellic_writer_wait_for_matched(writer.get(), 1, 0), 0);

  ASSERT_TRUE(trellic_testing::eventually([&] { return !publisher->runtime->participants_pending(); },
                                          std::chrono::milliseconds(3000)));
  EXPECT_EQ(trellic_writer_wait_for_matched(writer.get(), 1, 0), 0);
}

// A reliable reader matched after samples went out never gets those: it is
// listed with their count and its participant. One matched before any sample
// and a best-effort one are not.
TEST(WriterLateReaders, ListsReliableReadersMatchedAfterSamplesWentOut) {
  EXPECT_EQ(trellic_writer_late_readers(nullptr, nullptr, 0), -2);
  RuntimeHandle publisher(trellic_runtime_create(0));
  RuntimeHandle early(trellic_runtime_create(0));
  ASSERT_TRUE(publisher && early);
  WriterHandle writer(trellic_writer_create(publisher.get(), "Chatter", "Text", 1));
  ASSERT_TRUE(writer);
  EXPECT_EQ(trellic_writer_late_readers(writer.get(), nullptr, 1), -2);
  ReaderHandle in_time(trellic_reader_create(early.get(), "Chatter", "Text", 1));
  ASSERT_EQ(trellic_writer_wait_for_matched(writer.get(), 1, 10'000), 0);
  const std::uint8_t sample[] = {1, 2, 3};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(trellic_writer_write(writer.get(), sample, sizeof sample), 0);

  RuntimeHandle late(trellic_runtime_create(0));
  ASSERT_TRUE(late);
  ReaderHandle reliable(trellic_reader_create(late.get(), "Chatter", "Text", 1));
  ReaderHandle best_effort(trellic_reader_create(late.get(), "Chatter", "Text", 0));
  ASSERT_TRUE(reliable && best_effort);
  ASSERT_TRUE(trellic_testing::eventually(
      [&] { return publisher->runtime->family_matched_count(writer->entity_id) == 3; }));
  EXPECT_EQ(trellic_writer_late_readers(writer.get(), nullptr, 0), 1);
  TrellicLateReader listed[2] = {};
  ASSERT_EQ(trellic_writer_late_readers(writer.get(), listed, 2), 1);
  EXPECT_EQ(listed[0].samples_missed, 3u);
  EXPECT_TRUE(std::equal(std::begin(listed[0].participant), std::end(listed[0].participant),
                         late->runtime->guid_prefix().bytes.begin()));
}

TEST(WriterSamplesGivenUp, CountsWhatAReaderThatLeftHadNotAcknowledged) {
  EXPECT_EQ(trellic_writer_samples_given_up(nullptr), -2);
  RuntimeHandle runtime(trellic_runtime_create(0));
  WriterHandle writer(trellic_writer_create(runtime.get(), "Chatter", "Text", 1));
  ASSERT_TRUE(writer);
  EXPECT_EQ(trellic_writer_samples_given_up(writer.get()), 0);
  // A reliable reader that acknowledges nothing, then leaves (as when its
  // participant's lease ends): the three samples it never acknowledged are given up.
  const trellic_rtps::wire_types::Guid reader{{{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}},
                                              {{0, 0, 7}, trellic_rtps::wire_types::EntityKind::UserReaderWithKey}};
  ASSERT_TRUE(RuntimeProbe::with_writer_slot(*runtime->runtime, writer->entity_id, [&](UserWriterSlot& slot) {
    trellic_rtps::reader_proxy::ReaderProxy proxy;
    proxy.guid = reader;
    proxy.unicast_locators = {trellic_rtps::wire_types::Locator::udp_v4({127, 0, 0, 1}, 9)};
    slot.writer.add_reader_proxy(std::move(proxy));
  }));
  const std::uint8_t sample[] = {1, 2, 3};
  for (int i = 0; i < 3; ++i) ASSERT_EQ(trellic_writer_write(writer.get(), sample, sizeof sample), 0);
  EXPECT_EQ(trellic_writer_unacknowledged(writer.get()), 3);
  EXPECT_EQ(trellic_writer_samples_given_up(writer.get()), 0);
  ASSERT_TRUE(RuntimeProbe::with_writer_slot(*runtime->runtime, writer->entity_id, [&](UserWriterSlot& slot) {
    return slot.writer.remove_reader_proxy(reader, trellic_rtps::reader_proxy::ReaderRemoval::lost);
  }).value_or(false));
  EXPECT_EQ(trellic_writer_samples_given_up(writer.get()), 3);
  EXPECT_EQ(trellic_writer_unacknowledged(writer.get()), 0);
}

TEST(WriterHandle, KeepsItsRuntimeRunningUntilItIsReleased) {
  const std::size_t before = running_threads();
  RuntimeHandle runtime(trellic_runtime_create(0));
  WriterHandle writer(trellic_writer_create(runtime.get(), "Chatter", "Text", 1));
  ASSERT_TRUE(writer);
  EXPECT_EQ(running_threads(), before + 5);

  runtime.reset();
  const std::uint8_t byte = 1;
  EXPECT_EQ(trellic_writer_write(writer.get(), &byte, 1), 0);
  EXPECT_EQ(running_threads(), before + 5);

  writer.reset();
  // Joined threads may stay listed in /proc for a moment after the join.
  EXPECT_TRUE(trellic_testing::eventually([&] { return running_threads() == before; },
                                          std::chrono::milliseconds(1000)));
}

}  // namespace
