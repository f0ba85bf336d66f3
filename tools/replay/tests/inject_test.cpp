// Re-injection through a scripted participant: which writers are created,
// what each frame publishes, and that the participant is released on every
// way out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "trellic/recorder/format.hpp"
#include "temporary_recording.hpp"
#include "commands.hpp"
#include "inject_state.hpp"
#include "writer_runtime.hpp"

using trellic_recorder::format::Frame;
using trellic_recorder::format::Header;
using trellic_replay::CommandResult;
using trellic_replay::Output;
using trellic_replay::ReplayOpts;
using trellic_replay::WriterRuntime;
using trellic_replay::testing::TemporaryRecording;
using Calls = std::vector<std::string>;

namespace {

const std::string kFixtures = TRELLIC_SOURCE_DIR "/tools/replay/tests/fixtures";

// What a writer's readers leave unacknowledged from each time on (from the
// start of the end wait, when the fake's clock reads 0).
using Timeline = std::vector<std::pair<std::chrono::milliseconds, std::uint64_t>>;

// A runtime whose clock moves only while it waits: a wait for acknowledgements
// ends when its writer's count reaches 0 or when its time-out has passed.
class FakeWriterRuntime final : public WriterRuntime {
 public:
  Clock::time_point now() const override { return now_; }
  bool start(std::uint32_t domain) override {
    calls.push_back("start " + std::to_string(domain));
    return start_succeeds;
  }
  void wait_for_peers(std::int32_t minimum, std::chrono::milliseconds timeout) override {
    calls.push_back("wait_for_peers " + std::to_string(minimum) + " " + std::to_string(timeout.count()));
  }
  std::optional<WriterId> create_writer(const char* topic, const char* type_name, bool reliable,
                                        std::optional<std::int16_t> representation) override {
    calls.push_back(std::string("create_writer ") + topic + " " + type_name +
                    (reliable ? " reliable" : " best-effort") +
                    (representation ? " representation " + std::to_string(*representation) : ""));
    if (writers_created == failing_writer) return std::nullopt;
    return writers_created++;
  }
  bool wait_for_matched(WriterId writer, std::int32_t minimum, std::chrono::milliseconds timeout) override {
    calls.push_back("wait_for_matched " + std::to_string(writer) + " " + std::to_string(minimum) + " " +
                    std::to_string(timeout.count()));
    if (timeout.count() != 0) std::this_thread::sleep_for(first_match_takes);
    auto& unmatched = unmatched_waits[writer];
    if (unmatched == 0) return true;
    --unmatched;
    return false;
  }
  std::int32_t write(WriterId writer, std::optional<std::array<std::uint8_t, 2>> encapsulation,
                     std::span<const std::uint8_t> payload) override {
    std::string call = "write " + std::to_string(writer);
    if (encapsulation) call += " as " + std::to_string((*encapsulation)[0]) + "." + std::to_string((*encapsulation)[1]);
    call += " [";
    for (std::uint8_t byte : payload) call += std::to_string(byte) + ",";
    calls.push_back(call + "]");
    written_at.push_back(std::chrono::steady_clock::now());
    return ++writes == failing_write ? -1 : 0;
  }
  std::optional<std::uint64_t> wait_for_acknowledgements(WriterId writer, std::chrono::milliseconds timeout) override {
    calls.push_back("wait_for_acknowledgements " + std::to_string(writer));
    EXPECT_LE(timeout, trellic_replay::kAcknowledgementWaitLongest);
    const auto until = now_ + timeout;
    if (const auto found = unacknowledged.find(writer); found != unacknowledged.end()) {
      if (found->second.value_or(0) != 0) now_ = until;
      return found->second;
    }
    const auto script = acknowledging.find(writer);
    if (script == acknowledging.end()) return 0;
    const Timeline& timeline = script->second;
    for (const auto& [from, count] : timeline) {
      if (const auto at = Clock::time_point(from); count == 0 && at > now_ && at <= until) {
        now_ = at;  // acknowledged during the wait
        break;
      }
    }
    if (count_at(timeline, now_) != 0) now_ = until;
    return count_at(timeline, now_);
  }
  std::optional<std::uint64_t> samples_given_up(WriterId writer) override {
    calls.push_back("samples_given_up " + std::to_string(writer));
    const auto found = given_up.find(writer);
    return found == given_up.end() ? 0 : found->second;
  }
  std::vector<LateReader> late_readers(WriterId writer) override {
    const auto found = late.find(writer);
    return found == late.end() ? std::vector<LateReader>{} : found->second;
  }
  void stop() override {
    calls.push_back("stop");
    stopped_at = now_ - Clock::time_point();
  }

  bool start_succeeds = true;
  std::optional<WriterId> failing_writer;
  std::optional<int> failing_write;  // counted from 1
  std::map<WriterId, std::optional<std::uint64_t>> unacknowledged;  // what each writer's wait leaves
  std::map<WriterId, Timeline> acknowledging;  // for writers not in unacknowledged
  std::chrono::nanoseconds stopped_at{-1};
  std::map<WriterId, std::optional<std::uint64_t>> given_up;  // each writer's count of frames given up
  std::map<WriterId, std::vector<LateReader>> late;  // each writer's readers met after frames went out
  std::map<WriterId, int> unmatched_waits;  // how many match waits of each writer find no reader
  std::chrono::milliseconds first_match_takes{0};  // each new writer's match wait, in real time
  std::vector<std::chrono::steady_clock::time_point> written_at;
  WriterId writers_created = 0;
  int writes = 0;
  Calls calls;

 private:
  static std::uint64_t count_at(const Timeline& timeline, Clock::time_point at) {
    std::uint64_t count = 0;
    for (const auto& [from, then] : timeline) {
      if (Clock::time_point(from) <= at) count = then;
    }
    return count;
  }

  Clock::time_point now_;
};

CommandResult inject(const std::string& file, FakeWriterRuntime& runtime, std::set<std::string> topics = {}) {
  Output out(STDOUT_FILENO);  // injection prints no frame lines
  const ReplayOpts opts{.file = file, .topic_filter = std::move(topics), .time_scale = 1e12, .inject = true,
                        .inject_domain = 7};
  return trellic_replay::cmd_replay(opts, out, runtime);
}

// A recording of the given tables and frames in the test's temporary
// directory, removed when it goes out of scope.
TemporaryRecording recording_file(const std::string& name, const Header& header, const std::vector<Frame>& frames) {
  std::vector<std::uint8_t> bytes;
  header.write(bytes);
  for (const Frame& frame : frames) frame.write(bytes);
  return TemporaryRecording(name, bytes);
}

}  // namespace

// Frames whose topic index lies beyond the table name no topic: they are not
// published, and the command fails once the others went out.
TEST(Inject, OneReliableWriterPerTopicNameEveryPayloadUnchangedAndNoFrameWithoutATopic) {
  FakeWriterRuntime runtime;
  EXPECT_EQ(inject(kFixtures + "/session.trlcrec", runtime).error(), "1 frames name no topic (the header has 2)");
  // Disposed and unregistered frames go out as ordinary samples; each frame
  // looks for a matched reader before it goes out.
  EXPECT_EQ(runtime.calls, (Calls{
                               "start 7",
                               "wait_for_peers 1 5000",
                               "create_writer chatter std_msgs::msg::String reliable",
                               "wait_for_matched 0 1 2000",
                               "write 0 [1,2,3,]",
                               "create_writer odom nav_msgs::msg::Odometry reliable",
                               "wait_for_matched 1 1 2000",
                               "write 1 []",
                               "wait_for_matched 0 1 0",
                               "write 0 [70,70,70,70,70,70,70,70,70,70,]",
                               "wait_for_acknowledgements 0",
                               "wait_for_acknowledgements 1",
                               "samples_given_up 0",
                               "samples_given_up 1",
                               "stop",
                           }));
}

TEST(Inject, FilterAndSharedTopicNames) {
  FakeWriterRuntime runtime;
  ASSERT_TRUE(inject(kFixtures + "/session.trlcrec", runtime, {"odom"}).has_value());
  EXPECT_EQ(runtime.calls, (Calls{"start 7", "wait_for_peers 1 5000",
                                  "create_writer odom nav_msgs::msg::Odometry reliable",
                                  "wait_for_matched 0 1 2000", "write 0 []",
                                  "wait_for_acknowledgements 0", "samples_given_up 0", "stop"}));

  // Two entries of one name share the writer made for the first frame's type.
  const TemporaryRecording file = recording_file(
      "shared.trlcrec", Header{.topics = {{"t", "A"}, {"t", "B"}}},
      {Frame{.topic_idx = 1, .payload = {1}}, Frame{.topic_idx = 0, .payload = {2}}});
  FakeWriterRuntime shared;
  ASSERT_TRUE(inject(file, shared).has_value());
  EXPECT_EQ(shared.calls, (Calls{"start 7", "wait_for_peers 1 5000", "create_writer t B reliable representation 2",
                                 "wait_for_matched 0 1 2000", "write 0 as 0.7 [1,]", "wait_for_matched 0 1 0",
                                 "write 0 as 0.7 [2,]", "wait_for_acknowledgements 0", "samples_given_up 0",
                                 "stop"}));
}

// Each frame goes out behind its own header, from a writer of the topic that
// announces that representation alone.
TEST(Inject, FramesKeepTheirEncapsulationAndTheirWritersAnnounceIt) {
  const TemporaryRecording file = recording_file(
      "encodings.trlcrec", Header{.topics = {{"t", "T"}}},
      {Frame{.encapsulation = {0x00, 0x01}, .payload = {1}}, Frame{.encapsulation = {0x00, 0x07}, .payload = {2}},
       Frame{.encapsulation = {0x00, 0x03}, .payload = {3}}, Frame{.encapsulation = {0x00, 0x09}, .payload = {4}}});
  FakeWriterRuntime runtime;
  ASSERT_TRUE(inject(file, runtime).has_value());
  EXPECT_EQ(runtime.calls, (Calls{"start 7", "wait_for_peers 1 5000", "create_writer t T reliable representation 0",
                                  "wait_for_matched 0 1 2000", "write 0 as 0.1 [1,]",
                                  "create_writer t T reliable representation 2", "wait_for_matched 1 1 2000",
                                  "write 1 as 0.7 [2,]", "wait_for_matched 0 1 0", "write 0 as 0.3 [3,]",
                                  "wait_for_matched 1 1 0", "write 1 as 0.9 [4,]",
                                  "wait_for_acknowledgements 0", "wait_for_acknowledgements 1",
                                  "samples_given_up 0", "samples_given_up 1", "stop"}));
}

// The command ends once every writer's reliable readers acknowledged every
// frame. Frames written while no reader was matched (one that came late, or
// none at all), frames left unacknowledged, frames a writer gave up for a
// reader that stopped acknowledging (which then no longer count as
// unacknowledged), a reader that was lost and came back (named once, as
// such, not as a late joiner) and a count that fails are each an error;
// every frame is still published.
TEST(Inject, ReportsEveryFrameThatMayNotHaveReachedAReader) {
  const TemporaryRecording file = recording_file(
      "delivery.trlcrec", Header{.topics = {{"a", "A"}, {"b", "B"}}},
      {Frame{.payload = {1}}, Frame{.topic_idx = 1, .payload = {2}}, Frame{.payload = {3}},
       Frame{.topic_idx = 1, .payload = {4}}});
  struct Case {
    const char* what;
    std::map<WriterRuntime::WriterId, int> unmatched_waits;
    std::map<WriterRuntime::WriterId, std::optional<std::uint64_t>> unacknowledged;
    std::map<WriterRuntime::WriterId, std::optional<std::uint64_t>> given_up;
    const char* error;  // none: success
    std::map<WriterRuntime::WriterId, std::vector<WriterRuntime::LateReader>> late = {};
  };
  const WriterRuntime::LateReader returned{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2}, 2, true};
  const Case cases[] = {
      {"every frame acknowledged", {}, {}, {}, nullptr},
      {"a reader of a that matches after the first frame",
       {{0, 1}},
       {},
       {},
       "1 frames of a written with no reader matched"},
      {"no reader of b", {{1, 2}}, {}, {}, "2 frames of b written with no reader matched"},
      {"frames unacknowledged", {}, {{0, 2}, {1, 1}}, {}, "3 frames not acknowledged by the matched reliable readers"},
      {"a count that fails", {}, {{1, std::nullopt}}, {}, "writer_unacknowledged failed for b"},
      {"frames of b given up, every other one acknowledged",
       {},
       {},
       {{1, 2}},
       "2 frames of b given up for a subscriber that stopped acknowledging them"},
      {"frames of both given up",
       {},
       {},
       {{0, 1}, {1, 2}},
       "1 frames of a given up for a subscriber that stopped acknowledging them; "
       "2 frames of b given up for a subscriber that stopped acknowledging them"},
      {"a given-up count that fails", {}, {}, {{0, std::nullopt}}, "writer_samples_given_up failed for a"},
      {"a reader of b lost and back, beside frames of b given up for another",
       {},
       {},
       {{1, 1}},
       "1 frames of b given up for a subscriber that stopped acknowledging them; "
       "2 frames of b went out while a reader of 000000000000000000000002 was away (its participant's lease ended)",
       {{1, {returned}}}},
      {"all of them",
       {{0, 1}},
       {{0, 1}, {1, std::nullopt}},
       {{1, 1}},
       "1 frames of a written with no reader matched; writer_unacknowledged failed for b; "
       "1 frames of b given up for a subscriber that stopped acknowledging them; "
       "1 frames not acknowledged by the matched reliable readers"},
  };
  for (const Case& c : cases) {
    FakeWriterRuntime runtime;
    runtime.unmatched_waits = c.unmatched_waits;
    runtime.unacknowledged = c.unacknowledged;
    runtime.given_up = c.given_up;
    runtime.late = c.late;
    ::testing::internal::CaptureStderr();
    const CommandResult result = inject(file, runtime);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (c.error == nullptr) {
      EXPECT_TRUE(result.has_value()) << c.what << ": " << result.error();
    } else {
      EXPECT_EQ(result ? "success" : result.error(), c.error) << c.what;
    }
    EXPECT_EQ(err.find("went out before"), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(runtime.writes, 4) << c.what;
    // The given-up counts are read once the wait is over.
    EXPECT_EQ(Calls(runtime.calls.end() - 3, runtime.calls.end()),
              (Calls{"samples_given_up 0", "samples_given_up 1", "stop"}))
        << c.what;
  }
}

// A count that falls by one every half second from `from`, for 20 s.
Timeline creeping(std::uint64_t from) {
  Timeline timeline;
  for (int step = 0; step < 40; ++step) timeline.emplace_back(std::chrono::milliseconds(500 * step), from - step);
  return timeline;
}

// Past its first 5 s the wait goes on only while the readers acknowledge,
// judged for every writer over the same whole seconds: subscribers that run
// again late in the wait and catch up get every frame, on one topic or two;
// a second in which no writer's readers acknowledged anything ends the wait
// there, also while another writer has been acknowledged in full; readers
// that keep creeping forward are waited for 15 s at the most.
TEST(Inject, WaitsLongerOnlyWhileTheReadersAcknowledge) {
  using std::chrono::milliseconds;
  const TemporaryRecording file = recording_file("catching_up.trlcrec", Header{.topics = {{"a", "A"}, {"b", "B"}}},
                                          {Frame{.payload = {1}}, Frame{.topic_idx = 1, .payload = {2}}});
  struct Case {
    const char* what;
    Timeline a;
    Timeline b;
    const char* error;  // none: success
    milliseconds ends;  // when the wait ended, from its start
  };
  const Timeline done{{milliseconds(0), 0}};
  const Case cases[] = {
      {"acknowledged within the first wait", done, done, nullptr, milliseconds(0)},
      {"caught up in the last second", {{milliseconds(0), 5500}, {milliseconds(4500), 0}}, done, nullptr,
       milliseconds(4500)},
      {"catching up past the deadline",
       {{milliseconds(0), 5500}, {milliseconds(4500), 3000}, {milliseconds(5500), 800}, {milliseconds(6200), 0}},
       done, nullptr, milliseconds(6200)},
      {"silent in the last second", {{milliseconds(0), 40}}, done,
       "40 frames not acknowledged by the matched reliable readers", milliseconds(5000)},
      {"stops acknowledging after catching up a little", {{milliseconds(0), 5500}, {milliseconds(4500), 3000}}, done,
       "3000 frames not acknowledged by the matched reliable readers", milliseconds(6000)},
      {"creeping forward without end", creeping(1000), done,
       "970 frames not acknowledged by the matched reliable readers", milliseconds(15000)},
      // a is acknowledged in full just before 9 s; b's readers, which got
      // every frame by 9.4 s, are judged over the same second, not over the
      // moment left of it.
      {"two topics both catching up after 5 s",
       {{milliseconds(0), 3000},
        {milliseconds(4500), 2500},
        {milliseconds(5500), 1500},
        {milliseconds(6500), 1000},
        {milliseconds(7500), 500},
        {milliseconds(8950), 0}},
       {{milliseconds(0), 100},
        {milliseconds(4500), 80},
        {milliseconds(5500), 60},
        {milliseconds(6500), 40},
        {milliseconds(7500), 30},
        {milliseconds(8500), 16},
        {milliseconds(9400), 0}},
       nullptr, milliseconds(9400)},
      {"b stops acknowledging while a catches up",
       {{milliseconds(0), 3000}, {milliseconds(4500), 2000}, {milliseconds(5500), 1000}, {milliseconds(6300), 0}},
       {{milliseconds(0), 1000}, {milliseconds(4500), 700}},
       "700 frames not acknowledged by the matched reliable readers", milliseconds(8000)},
      {"a stops acknowledging while b catches up",
       {{milliseconds(0), 1000}, {milliseconds(4500), 700}},
       {{milliseconds(0), 3000}, {milliseconds(4500), 2000}, {milliseconds(5500), 1000}, {milliseconds(6300), 0}},
       "700 frames not acknowledged by the matched reliable readers", milliseconds(8000)},
      {"both creeping forward without end", creeping(1000), creeping(500),
       "1440 frames not acknowledged by the matched reliable readers", milliseconds(15000)},
  };
  for (const Case& c : cases) {
    FakeWriterRuntime runtime;
    runtime.acknowledging = {{0, c.a}, {1, c.b}};
    const CommandResult result = inject(file, runtime);
    if (c.error == nullptr) {
      EXPECT_TRUE(result.has_value()) << c.what << ": " << result.error();
    } else {
      EXPECT_EQ(result ? "success" : result.error(), c.error) << c.what;
    }
    EXPECT_EQ(runtime.stopped_at, c.ends) << c.what;
  }
}

// A reliable reader matched after frames of its topic went out is named with
// the frames it did not get, whether the run succeeds or fails otherwise; a
// late reader alone does not fail it.
TEST(Inject, NamesEachReaderMatchedAfterFramesOfItsTopicWentOut) {
  const TemporaryRecording file = recording_file("late.trlcrec", Header{.topics = {{"a", "A"}, {"b", "B"}}},
                                          {Frame{.payload = {1}}, Frame{.topic_idx = 1}, Frame{.payload = {2}}});
  using LateReader = WriterRuntime::LateReader;
  const LateReader first{{0x01, 0x0f, 0x10, 0xff, 0, 0, 0, 0, 0, 0, 0xab, 0x0c}, 3};
  const LateReader second{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 1};
  const std::string named = "3 frames of a went out before a reader of 010f10ff000000000000ab0c matched\n"
                            "1 frames of a went out before a reader of 000000000000000000000001 matched\n"
                            "1 frames of b went out before a reader of 000000000000000000000001 matched\n";
  struct Case {
    const char* what;
    std::optional<std::uint64_t> unacknowledged;
    std::string err;
    const char* error;
  };
  const Case cases[] = {
      {"otherwise whole", 0, named + "replay: 3 frames emitted\n", nullptr},
      {"with frames unacknowledged", 4, named, "4 frames not acknowledged by the matched reliable readers"},
  };
  for (const Case& c : cases) {
    FakeWriterRuntime runtime;
    // Writer 0 is a's, writer 1 b's.
    runtime.late = {{0, {first, second}}, {1, {second}}};
    runtime.unacknowledged = {{0, c.unacknowledged}};
    ::testing::internal::CaptureStderr();
    const CommandResult result = inject(file, runtime);
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (c.error == nullptr) {
      EXPECT_TRUE(result.has_value()) << c.what << ": " << result.error();
    } else {
      EXPECT_EQ(result ? "success" : result.error(), c.error) << c.what;
    }
    EXPECT_EQ(err, c.err) << c.what;
  }
}

// Frames are due from the moment the first one went out: however long its
// writer waited for its readers, the frames after it keep their spacing
// instead of going out at once, as a burst that a best-effort subscriber
// would partly lose.
TEST(Inject, FramesAfterTheFirstKeepTheirSpacingWhateverItsWriterWaited) {
  using std::chrono::milliseconds;
  const TemporaryRecording file = recording_file(
      "spaced.trlcrec", Header{.topics = {{"a", "A"}}},
      {Frame{.timestamp = 1'000'000'000, .payload = {1}}, Frame{.timestamp = 1'100'000'000, .payload = {2}},
       Frame{.timestamp = 1'200'000'000, .payload = {3}}});
  FakeWriterRuntime runtime;
  runtime.first_match_takes = milliseconds(300);
  Output out(STDOUT_FILENO);
  const ReplayOpts opts{.file = file, .time_scale = 1.0, .inject = true, .inject_domain = 7};
  ASSERT_TRUE(trellic_replay::cmd_replay(opts, out, runtime).has_value());
  ASSERT_EQ(runtime.written_at.size(), 3u);
  EXPECT_GE(runtime.written_at[1] - runtime.written_at[0], milliseconds(100));
  EXPECT_GE(runtime.written_at[2] - runtime.written_at[0], milliseconds(200));
}

TEST(Inject, FailuresEndTheCommandAndReleaseTheParticipant) {
  const std::string session = kFixtures + "/session.trlcrec";
  {
    FakeWriterRuntime runtime;
    runtime.start_succeeds = false;
    EXPECT_EQ(inject(session, runtime).error(), "dcps runtime create failed");
    EXPECT_EQ(runtime.calls, Calls{"start 7"});
  }
  {
    FakeWriterRuntime runtime;
    runtime.failing_writer = 1;
    EXPECT_EQ(inject(session, runtime).error(), "writer_create failed for odom");
    EXPECT_EQ(runtime.calls.back(), "stop");
  }
  {
    FakeWriterRuntime runtime;
    runtime.failing_write = 2;
    EXPECT_EQ(inject(session, runtime).error(), "writer_write rc=-1");
    EXPECT_EQ(runtime.calls.back(), "stop");
    EXPECT_EQ(runtime.writes, 2);
  }
  {
    // Names that a C string cannot carry; the first frame of each file fails.
    const TemporaryRecording nul_topic = recording_file(
        "nul_topic.trlcrec", Header{.topics = {{std::string("ab\0c", 4), "T"}}}, {Frame{}});
    const TemporaryRecording nul_type = recording_file(
        "nul_type.trlcrec", Header{.topics = {{"t", std::string("\0", 1)}}}, {Frame{}});
    FakeWriterRuntime runtime;
    EXPECT_EQ(inject(nul_topic, runtime).error(), "topic: nul byte found in provided data at position: 2");
    EXPECT_EQ(inject(nul_type, runtime).error(), "type: nul byte found in provided data at position: 0");
    EXPECT_EQ(runtime.calls, (Calls{"start 7", "wait_for_peers 1 5000", "stop", "start 7", "wait_for_peers 1 5000",
                                    "stop"}));
  }
  {
    // A bad frame after published ones: those stay published.
    FakeWriterRuntime runtime;
    EXPECT_EQ(inject(kFixtures + "/truncated.trlcrec", runtime).error(),
              "read frame: truncated at frame_payload: need 10 bytes, have 9");
    EXPECT_EQ(runtime.writes, 2);
    EXPECT_EQ(runtime.calls.back(), "stop");
  }
}
