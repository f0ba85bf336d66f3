#include "capture.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sstream>

#include "trellic/recorder/testing/memory_sink.hpp"
#include "trellic/recorder-bridge/testing/decoded_recording.hpp"
#include "fakes.hpp"

using namespace std::chrono_literals;
using trellic_recorder::format::Frame;
using trellic_recorder::format::Header;
using trellic_recorder::format::SampleKind;
using trellic_recorder::session::RecordingSession;
using trellic_recorder::session::SessionStats;
using trellic_recorder::session::TopicKey;
using trellic_recorder::test_support::MemorySinkState;
using trellic_recorder_bridge::CaptureLoop;
using trellic_recorder_bridge::testing::decode_recording;
using trellic_recorder_bridge::testing::FakeClock;
using trellic_recorder_bridge::testing::FakeReaderRuntime;

namespace {

const std::vector<TopicKey> kTopics = {{"a", "A"}, {"b", "B"}};

const Header kBridgeHeader{.participants = {{"recorder-bridge", {}}},
                           .topics = {{"a", "A"}, {"b", "B"}},
                           .time_base = FakeClock::kRealtimeAtStart};

// A capture over two readers into memory, its session built as the bridge
// builds it unless a test passes another header, writing each frame at once
// unless it passes a batch size.
struct Fixture {
  explicit Fixture(Header header = kBridgeHeader, std::size_t batch_bytes = 0)
      : session(trellic_recorder::writer::RecordWriter(trellic_recorder::test_support::memory_sink(sink), batch_bytes),
                std::move(header)) {
    readers.queues.resize(kTopics.size());
  }

  void run(std::optional<std::chrono::nanoseconds> duration) {
    CaptureLoop loop(readers, kTopics, session, clock, out, err);
    loop.run(stop, duration, clock.monotonic_now());
    counters = loop.counters();
  }

  std::shared_ptr<MemorySinkState> sink = std::make_shared<MemorySinkState>();
  RecordingSession session;
  FakeClock clock;
  FakeReaderRuntime readers{clock};
  std::atomic<int> stop{0};  // the stop signal's number, 0 for none
  std::ostringstream out, err;
  SessionStats counters;
};

Frame frame(std::chrono::nanoseconds timestamp, std::uint32_t topic, std::vector<std::uint8_t> payload,
            trellic_recorder::format::EncapsulationId encapsulation = {0x00, 0x07}) {
  return {.timestamp = timestamp.count(), .topic_idx = topic, .sample_kind = SampleKind::Alive,
          .encapsulation = encapsulation, .payload = std::move(payload)};
}

}  // namespace

// One sample per reader and pass, stamped when taken and kept with its
// encapsulation; idle passes pause, longer each time.
TEST(CaptureLoop, TakesReadersInTurnAndStampsEachSample) {
  Fixture f;
  f.readers.take_cost = 1ms;
  f.readers.queues[0] = {{1}, {2, 2}, {3, 3, 3}};
  f.readers.queues[1] = {{9}};
  f.readers.encapsulation = {0x00, 0x01};  // each frame keeps the encoding it came in
  f.run(20ms);

  const auto recording = decode_recording(f.sink->bytes);
  const std::vector<Frame> expected = {frame(1ms, 0, {1}, {0, 1}), frame(2ms, 1, {9}, {0, 1}),
                                       frame(3ms, 0, {2, 2}, {0, 1}), frame(5ms, 0, {3, 3, 3}, {0, 1})};
  EXPECT_EQ(recording.frames, expected);
  EXPECT_EQ(f.counters, (SessionStats{.recorded = 4, .dropped = 0, .bytes = 4 * 24 + 7}));
  EXPECT_EQ(f.out.str(), "recorder-bridge: duration reached\n");
  EXPECT_EQ(f.err.str(), "");
  // Three passes of 2 ms hand over samples, then six idle ones of 2 ms plus
  // their growing pauses reach the duration.
  EXPECT_EQ(f.clock.now, 6ms + 6 * 2ms + (50us + 100us + 200us + 400us + 800us + 1600us));
}

TEST(CaptureLoop, ProgressEveryFiveSecondsUntilTheDuration) {
  Fixture f;
  f.readers.queues[1] = {{1, 2, 3}};
  f.run(12s);
  EXPECT_EQ(f.out.str(),
            "  recorded=1 dropped=0 bytes=27\n"
            "  recorded=1 dropped=0 bytes=27\n"
            "recorder-bridge: duration reached\n");
  // The duration is seen at the first check after it, at most a pause late.
  EXPECT_GE(f.clock.now, 12s);
  EXPECT_LT(f.clock.now, 12s + 5ms);
}

// Empty passes rest 50 us, doubling up to 5 ms; a sample starts over.
TEST(CaptureLoop, IdlePausesGrowUntilASampleComes) {
  Fixture f;
  f.readers.queues.resize(1);
  f.readers.queues[0] = {{1}};
  std::vector<std::chrono::nanoseconds> take_times;
  f.readers.on_take = [&] {
    take_times.push_back(f.clock.now);
    if (take_times.size() == 11) f.readers.queues[0].push_back({2});
    if (take_times.size() == 14) f.stop = SIGINT;
  };
  CaptureLoop loop(f.readers, std::span(kTopics).first(1), f.session, f.clock, f.out, f.err);
  loop.run(f.stop, std::nullopt, f.clock.monotonic_now());
  std::vector<std::chrono::nanoseconds> pauses;
  for (std::size_t i = 1; i < take_times.size(); ++i) pauses.push_back(take_times[i] - take_times[i - 1]);
  const std::vector<std::chrono::nanoseconds> expected = {0us,   50us,   100us,  200us, 400us, 800us, 1600us,
                                                          3200us, 5000us, 5000us, 0us,   50us,  100us};
  EXPECT_EQ(pauses, expected);
}

TEST(CaptureLoop, StopSignalEndsTheLoopBeforeTheNextPassAndIsNamed) {
  struct Case {
    int signal_number;
    int takes_before_stop;  // -1: set before the loop starts
    std::optional<std::chrono::nanoseconds> duration;
    std::uint64_t recorded;
    const char* said;
  };
  constexpr const char* kSigint = "recorder-bridge: SIGINT received, draining...\n";
  constexpr const char* kSigterm = "recorder-bridge: SIGTERM received, draining...\n";
  // The signal is checked before the duration.
  const Case cases[] = {{SIGINT, -1, 0ms, 0, kSigint},
                        {SIGINT, -1, std::nullopt, 0, kSigint},
                        {SIGINT, 3, std::nullopt, 2, kSigint},
                        {SIGTERM, -1, 0ms, 0, kSigterm},
                        {SIGTERM, 3, std::nullopt, 2, kSigterm}};
  for (const Case& c : cases) {
    Fixture f;
    f.readers.queues[0] = {{1}, {2}, {3}};
    if (c.takes_before_stop < 0) f.stop = c.signal_number;
    int takes = 0;
    f.readers.on_take = [&] {
      if (++takes == c.takes_before_stop) f.stop = c.signal_number;
    };
    f.run(c.duration);
    EXPECT_EQ(f.out.str(), c.said);
    // The pass in which the signal came still finishes.
    EXPECT_EQ(takes, c.takes_before_stop < 0 ? 0 : 4);
    EXPECT_EQ(f.counters.recorded, c.recorded);
  }
}

// Every sample taken is either recorded or counted as dropped, also when the
// session itself would not count it.
TEST(CaptureLoop, SamplesThatCannotBeWrittenCountAsDropped) {
  {
    Fixture f;
    f.sink->refusals_left = 1;  // the header of the first sample
    f.readers.queues[0] = {{1}, {2}};
    f.run(10ms);
    EXPECT_EQ(f.err.str(), "session error: writer: io: disk on fire\n");
    EXPECT_EQ(f.counters, (SessionStats{.recorded = 1, .dropped = 1, .bytes = 25}));
    EXPECT_EQ(decode_recording(f.sink->bytes).frames, std::vector<Frame>{frame(0ms, 0, {2})});
  }
  {
    // Frames naming participant 0 fail against a header without participants,
    // and the session leaves such failures uncounted.
    Fixture f(Header{.topics = {{"a", "A"}, {"b", "B"}}});
    f.readers.queues[0] = {{1}};
    f.readers.queues[1] = {{2}};
    f.run(10ms);
    EXPECT_EQ(f.err.str(),
              "session error: writer: participant_idx 0 >= participant_count 0\n"
              "session error: writer: participant_idx 0 >= participant_count 0\n");
    EXPECT_EQ(f.counters, (SessionStats{.recorded = 0, .dropped = 2, .bytes = 0}));
  }
}

// Batched frames reach the file when a pass finds nothing and at the end,
// and only flushed frames count as recorded in the progress line.
TEST(CaptureLoop, BatchedFramesReachTheFileWhenThePassesRunDry) {
  Fixture f(kBridgeHeader, 1024 * 1024);
  f.readers.queues[0] = {{1}, {2}};
  std::vector<std::size_t> sink_sizes;  // at each take
  f.readers.on_take = [&] { sink_sizes.push_back(f.sink->bytes.size()); };
  f.run(5s);
  // Passes 1 and 2 take a sample each (the header goes out with the first);
  // pass 3 finds nothing and flushes before its pause.
  ASSERT_GE(sink_sizes.size(), 7u);
  EXPECT_EQ(sink_sizes[5], sink_sizes[1]);
  EXPECT_EQ(sink_sizes[6], sink_sizes[1] + 2 * 25);
  EXPECT_EQ(f.out.str(), "  recorded=2 dropped=0 bytes=50\nrecorder-bridge: duration reached\n");

  Fixture g(kBridgeHeader, 1024 * 1024);
  g.readers.queues[0] = {{1}, {2}, {3}};
  g.readers.on_take = [&] {
    if (g.readers.queues[0].empty()) g.stop = SIGINT;
  };
  g.run(std::nullopt);
  EXPECT_EQ(decode_recording(g.sink->bytes).frames.size(), 3u);
  EXPECT_EQ(g.counters, (SessionStats{.recorded = 3, .dropped = 0, .bytes = 75}));
}
