#include "capture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <vector>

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
    std::ostringstream summary;
    loop.report_session_losses(summary);
    losses = summary.str();
  }

  std::shared_ptr<MemorySinkState> sink = std::make_shared<MemorySinkState>();
  RecordingSession session;
  FakeClock clock;
  FakeReaderRuntime readers{clock};
  std::atomic<int> stop{0};  // the stop signal's number, 0 for none
  std::ostringstream out, err;
  SessionStats counters;
  std::string losses;  // report_session_losses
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
  // their growing pauses reach the duration; the drain's one pass finds the
  // readers empty.
  EXPECT_EQ(f.clock.now, 6ms + 6 * 2ms + (50us + 100us + 200us + 400us + 800us + 1600us) + 2ms);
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
    if (f.readers.intake_stopped) return;  // the drain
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

// The signal ends capturing before the next pass and is named; the drain
// then records what the readers still hold.
TEST(CaptureLoop, StopSignalEndsTheLoopBeforeTheNextPassAndIsNamed) {
  struct Case {
    int signal_number;
    int takes_before_stop;  // -1: set before the loop starts
    std::optional<std::chrono::nanoseconds> duration;
    const char* said;
  };
  constexpr const char* kSigint = "recorder-bridge: SIGINT received, draining...\n";
  constexpr const char* kSigterm = "recorder-bridge: SIGTERM received, draining...\n";
  // The signal is checked before the duration.
  const Case cases[] = {{SIGINT, -1, 0ms, kSigint},
                        {SIGINT, -1, std::nullopt, kSigint},
                        {SIGINT, 3, std::nullopt, kSigint},
                        {SIGTERM, -1, 0ms, kSigterm},
                        {SIGTERM, 3, std::nullopt, kSigterm}};
  for (const Case& c : cases) {
    Fixture f;
    f.readers.queues[0] = {{1}, {2}, {3}};
    if (c.takes_before_stop < 0) f.stop = c.signal_number;
    int takes = 0;
    std::optional<int> takes_at_stop;
    f.readers.on_take = [&] {
      if (++takes == c.takes_before_stop) f.stop = c.signal_number;
    };
    f.readers.on_stop_intake = [&] { takes_at_stop = takes; };
    f.run(c.duration);
    EXPECT_EQ(f.out.str(), c.said);
    // The pass in which the signal came still finishes; then the intake
    // stops, and the signal has been taken.
    EXPECT_EQ(takes_at_stop, c.takes_before_stop < 0 ? 0 : 4);
    EXPECT_EQ(f.stop, 0);
    EXPECT_EQ(f.readers.calls, std::vector<std::string>{"stop_intake"});
    EXPECT_EQ(f.counters, (SessionStats{.recorded = 3, .dropped = 0, .bytes = 3 * 25}));
    EXPECT_EQ(decode_recording(f.sink->bytes).frames,
              (std::vector<Frame>{frame(0ms, 0, {1}), frame(0ms, 0, {2}), frame(0ms, 0, {3})}));
  }
}

namespace {

// Sample n of a reader: 1 KiB holding the reader's number and n.
std::vector<std::uint8_t> numbered(std::size_t reader, std::uint32_t n) {
  std::vector<std::uint8_t> payload(1024, 0);
  payload[0] = static_cast<std::uint8_t>(reader);
  for (int i = 0; i < 4; ++i) payload[1 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  return payload;
}

// Each write to the sink takes 5 ms per KiB on the fixture's clock, as a
// slow disk would.
void slow_down_the_file(Fixture& f) {
  f.sink->on_append = [&f](std::span<const std::uint8_t> bytes) { f.clock.now += 5ms * bytes.size() / 1024; };
}

// The payloads of the recording's frames of each topic, in file order.
std::vector<std::vector<std::vector<std::uint8_t>>> payloads_by_topic(const MemorySinkState& sink) {
  std::vector<std::vector<std::vector<std::uint8_t>>> by_topic(kTopics.size());
  for (const Frame& frame : decode_recording(sink.bytes).frames) by_topic.at(frame.topic_idx).push_back(frame.payload);
  return by_topic;
}

}  // namespace

// At the stop (a signal or the duration) the readers take nothing more in,
// and every sample they took in, and so acknowledged to its writer, is
// recorded before the file closes, however slow the file: here it writes
// 5 ms per KiB while two samples arrive per take, so at the stop the readers
// hold hundreds of samples and the drain outlasts several progress lines.
TEST(CaptureLoop, AStopRecordsEverySampleTheReadersTookInHoweverSlowTheFile) {
  for (const bool by_signal : {true, false}) {
    SCOPED_TRACE(by_signal ? "stopped by SIGTERM" : "stopped by the duration");
    Fixture f(kBridgeHeader, 64 * 1024);
    slow_down_the_file(f);
    f.readers.take_cost = 10us;
    std::array<std::uint32_t, 2> arrived{};  // per reader
    std::size_t refused = 0;                 // arrivals after the intake stopped
    int takes = 0;
    f.readers.on_take = [&] {
      for (int i = 0; i < 2; ++i) {
        const std::size_t reader = (takes + i) % 2;
        if (f.readers.arrive(reader, numbered(reader, arrived[reader] + 1))) {
          ++arrived[reader];
        } else {
          ++refused;
        }
      }
      if (++takes == 3000 && by_signal) f.stop = SIGTERM;
    };
    std::size_t waiting_at_stop = 0;
    f.readers.on_stop_intake = [&] { waiting_at_stop = f.readers.queues[0].size() + f.readers.queues[1].size(); };
    f.run(by_signal ? std::nullopt : std::optional<std::chrono::nanoseconds>(6s));

    EXPECT_GT(waiting_at_stop, 500u);
    EXPECT_GT(refused, 0u) << "samples kept arriving during the drain";
    const auto by_topic = payloads_by_topic(*f.sink);
    for (std::size_t reader = 0; reader < 2; ++reader) {
      ASSERT_EQ(by_topic[reader].size(), arrived[reader]) << "reader " << reader;
      for (std::uint32_t n = 1; n <= arrived[reader]; ++n) {
        ASSERT_EQ(by_topic[reader][n - 1], numbered(reader, n)) << "reader " << reader << ", sample " << n;
      }
    }
    EXPECT_EQ(f.counters.recorded, arrived[0] + arrived[1]);
    EXPECT_EQ(f.counters.dropped, 0u);
    EXPECT_TRUE(f.readers.queues[0].empty() && f.readers.queues[1].empty());
    EXPECT_EQ(f.err.str(), "");
    // The stop is said once, and the drain goes on printing progress.
    const std::string said = f.out.str();
    const std::string stop_line =
        by_signal ? "recorder-bridge: SIGTERM received, draining...\n" : "recorder-bridge: duration reached\n";
    const auto stopped_at = said.find(stop_line);
    ASSERT_NE(stopped_at, std::string::npos) << said;
    EXPECT_EQ(said.find("recorder-bridge:", stopped_at + 1), std::string::npos) << said;
    EXPECT_NE(said.find("  recorded=", stopped_at), std::string::npos) << said;
  }
}

// A stop signal during the drain (a second one, or the first after the
// duration) cuts it short: what the readers still hold is taken without
// being recorded, counted as dropped and said; nothing stays behind.
TEST(CaptureLoop, AFurtherStopSignalCutsTheDrainShortAndCountsTheRestAsDropped) {
  for (const bool by_signal : {true, false}) {
    SCOPED_TRACE(by_signal ? "stopped by SIGINT" : "stopped by the duration");
    Fixture f;
    slow_down_the_file(f);
    for (std::uint32_t n = 1; n <= 100; ++n) f.readers.queues[0].push_back(numbered(0, n));
    for (std::uint32_t n = 1; n <= 50; ++n) f.readers.queues[1].push_back(numbered(1, n));
    if (by_signal) f.stop = SIGINT;
    int drain_takes = 0;
    f.readers.on_take = [&] {
      // The 21st take of the drain is the first of its 11th pass.
      if (f.readers.intake_stopped && ++drain_takes == 21) f.stop = SIGTERM;
    };
    f.run(by_signal ? std::nullopt : std::optional<std::chrono::nanoseconds>(0ms));

    // The pass in which the signal came still finishes.
    EXPECT_EQ(f.out.str(), std::string(by_signal ? "recorder-bridge: SIGINT received, draining...\n"
                                                 : "recorder-bridge: duration reached\n") +
                               "recorder-bridge: SIGTERM received while draining, drain cut short: "
                               "128 samples not recorded\n");
    EXPECT_EQ(f.counters, (SessionStats{.recorded = 22, .dropped = 128, .bytes = 22 * (24 + 1024)}));
    const auto by_topic = payloads_by_topic(*f.sink);
    ASSERT_EQ(by_topic[0].size(), 11u);
    ASSERT_EQ(by_topic[1].size(), 11u);
    for (std::uint32_t n = 1; n <= 11; ++n) {
      EXPECT_EQ(by_topic[0][n - 1], numbered(0, n));
      EXPECT_EQ(by_topic[1][n - 1], numbered(1, n));
    }
    EXPECT_TRUE(f.readers.queues[0].empty() && f.readers.queues[1].empty());
  }
}

// Signals that come while the readers' intake stops (the rest of a burst,
// a key pressed twice) belong to the stop: the drain records everything.
TEST(CaptureLoop, SignalsThatComeWhileTheIntakeStopsBelongToTheStop) {
  Fixture f;
  for (std::uint32_t n = 1; n <= 10; ++n) f.readers.queues[0].push_back(numbered(0, n));
  f.stop = SIGTERM;
  f.readers.on_stop_intake = [&] { f.stop = SIGINT; };
  f.run(std::nullopt);
  EXPECT_EQ(f.out.str(), "recorder-bridge: SIGTERM received, draining...\n");
  EXPECT_EQ(f.counters, (SessionStats{.recorded = 10, .dropped = 0, .bytes = 10 * (24 + 1024)}));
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
    EXPECT_EQ(f.losses, "recorder-bridge: 1 samples lost to: writer: io: disk on fire\n");
    EXPECT_EQ(f.counters, (SessionStats{.recorded = 1, .dropped = 1, .bytes = 25}));
    EXPECT_EQ(decode_recording(f.sink->bytes).frames, std::vector<Frame>{frame(0ms, 0, {2})});
  }
  {
    // Frames naming participant 0 fail against a header without participants,
    // and the session leaves such failures uncounted. The same failure is
    // said once; what it cost comes with the summary.
    Fixture f(Header{.topics = {{"a", "A"}, {"b", "B"}}});
    f.readers.queues[0] = {{1}};
    f.readers.queues[1] = {{2}};
    f.run(10ms);
    EXPECT_EQ(f.err.str(), "session error: writer: participant_idx 0 >= participant_count 0\n");
    EXPECT_EQ(f.counters, (SessionStats{.recorded = 0, .dropped = 2, .bytes = 0}));
    EXPECT_EQ(f.losses, "recorder-bridge: 2 samples lost to: writer: participant_idx 0 >= participant_count 0\n");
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
