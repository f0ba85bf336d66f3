// The bridge from its arguments to its exit status, against a scripted
// participant and clock: messages, start-up order, the file and the summary.
#include "bridge.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "args.hpp"
#include "interrupt.hpp"
#include "trellic/recorder-bridge/testing/decoded_recording.hpp"
#include "fakes.hpp"

using namespace std::chrono_literals;
using trellic_recorder::format::Frame;
using trellic_recorder::format::Header;
using trellic_recorder::format::SampleKind;
using trellic_recorder_bridge::kUsage;
using trellic_recorder_bridge::testing::decode_recording;
using trellic_recorder_bridge::testing::FakeClock;
using trellic_recorder_bridge::testing::FakeReaderRuntime;
using Words = std::vector<std::string>;
using Calls = std::vector<std::string>;

namespace {

// What a run leaves behind: all it wrote to the two streams, and the exit status. PrintTo makes
// gtest show a mismatch as readable text.
struct Outcome {
  std::string out;
  std::string err;
  int status;

  friend bool operator==(const Outcome&, const Outcome&) = default;
  friend void PrintTo(const Outcome& outcome, std::ostream* os) {
    *os << "status " << outcome.status << "\nout:\n" << outcome.out << "err:\n" << outcome.err;
  }
};

// Each test gets its own directory, named from the process id and the test name, so concurrent
// runs of the suite share no files. runtime and clock belong to the fixture, so what a test sets
// on them carries over between its run calls.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("bridge_test_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // remove_all first clears a directory that an earlier, interrupted run left.
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Calls the bridge's run with string streams in place of stdout and stderr, against this
  // fixture's scripted participant and clock.
  Outcome run(const Words& words) {
    std::ostringstream out, err;
    const int status = trellic_recorder_bridge::run(words, runtime, clock, out, err);
    return {out.str(), err.str(), status};
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  static std::vector<std::uint8_t> file_bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  FakeClock clock;
  FakeReaderRuntime runtime{clock};

 private:
  std::filesystem::path dir_;
};

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

}  // namespace

// Each usage error prints the usage on out and the error on err, with status 2. Help prints only
// the usage, with status 0. Arguments are counted from 1, so the invalid fourth word is argument
// 4. The checks after the loop show that none of these creates the file or calls the runtime.
TEST_F(BridgeTest, UsageErrorsAndHelp) {
  const std::string usage(kUsage);
  struct Case {
    Words words;
    Outcome outcome;
  };
  const Case cases[] = {
      {{}, {usage, "error: --out FILE required\n", 2}},
      {{"--help"}, {usage, "", 0}},
      {{"--out", path("never"), "--help"}, {usage, "", 0}},
      {{"--out", path("never")}, {usage, "error: at least one --topic NAME:TYPE required\n", 2}},
      {{"--out", path("never"), "--topic", "t:T", "--duration", "2 s"},
       {usage, "error: s: invalid digit found in string\n", 2}},
      {{"--out", path("never"), "--topic", "bad\xFF:T"}, {usage, "error: argument 4 is not valid UTF-8\n", 2}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.words), c.outcome) << testing::PrintToString(c.words);
  EXPECT_FALSE(std::filesystem::exists(path("never")));
  EXPECT_EQ(runtime.calls, Calls{});
}

// Pins the usage text's layout: thirteen lines, the last of them empty, so the text ends with an
// empty line.
TEST_F(BridgeTest, UsageTextLines) {
  std::istringstream usage{std::string(kUsage)};
  std::vector<std::string> lines;
  for (std::string line; std::getline(usage, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0], "trellic-recorder-bridge \xE2\x80\x94 Live-Capture nach .trlcrec");
  EXPECT_EQ(lines[3], "  trellic-recorder-bridge --out FILE [--domain N] \\");
  EXPECT_EQ(lines[4], "    --topic NAME:TYPE [--topic NAME:TYPE ...] \\");
  EXPECT_EQ(lines[10], "  --topic NAME:TYPE Topic + Type \xE2\x80\x94 mehrfach erlaubt");
  EXPECT_EQ(lines[12], "");
}

// One pass takes at most one sample per reader. The first pass therefore records {1,2,3}, {5,6}
// and {7}, and the second records {4}, which is the frame order checked below. Each frame costs 24
// bytes besides its payload, so 4 × 24 + 7 payload bytes gives bytes=103. A duration of 12345 ms
// passes 5 and 10 s, which gives two progress lines, and prints as elapsed=12.3s.
TEST_F(BridgeTest, RecordsEveryTopicUntilTheDurationAndSummarises) {
  const std::string out = path("rec.trlcrec");
  runtime.queues = {{{1, 2, 3}, {4}}, {{5, 6}}, {{7}}};
  const Outcome outcome =
      run({"--out", out, "--domain", "3", "--topic", "a:A", "--topic", "b:B", "--topic", "a:A", "--duration", "12345"});

  EXPECT_EQ(outcome, (Outcome{"trellic-recorder-bridge: domain=3 topics=3 \xE2\x86\x92 " + quoted(out) + "\n"
                              "recording... (Ctrl-C zum stoppen)\n"
                              "  recorded=4 dropped=0 bytes=103\n"
                              "  recorded=4 dropped=0 bytes=103\n"
                              "recorder-bridge: duration reached\n"
                              "recorder-bridge done: samples=4 dropped=0 bytes=103 elapsed=12.3s\n",
                              "", 0}));
  // Start-up order: start, then a wait for at least one peer for up to 5000 ms, then one reader
  // per --topic in argument order, duplicates included. stop_intake then stop is the drain and the
  // shutdown.
  EXPECT_EQ(runtime.calls, (Calls{"start 3", "wait_for_peers 1 5000", "add_reader a:A", "add_reader b:B",
                                  "add_reader a:A", "stop_intake", "stop"}));

  const auto recording = decode_recording(file_bytes(out));
  // The header lists every --topic, the repeated a:A included. Its time base is the real-time
  // clock read at the start.
  EXPECT_EQ(recording.header, (Header{.participants = {{"recorder-bridge", {}}},
                                      .topics = {{"a", "A"}, {"b", "B"}, {"a", "A"}},
                                      .time_base = FakeClock::kRealtimeAtStart}));
  // The third reader's topic repeats the first, so its sample names entry 0.
  const std::vector<Frame> frames = {
      {.topic_idx = 0, .sample_kind = SampleKind::Alive, .payload = {1, 2, 3}},
      {.topic_idx = 1, .sample_kind = SampleKind::Alive, .payload = {5, 6}},
      {.topic_idx = 0, .sample_kind = SampleKind::Alive, .payload = {7}},
      {.topic_idx = 0, .sample_kind = SampleKind::Alive, .payload = {4}},
  };
  EXPECT_EQ(recording.frames, frames);
}

// With nothing queued and a zero duration, no progress line is printed and the file holds only the
// header.
TEST_F(BridgeTest, ZeroDurationLeavesARecordingWithoutFrames) {
  const std::string out = path("empty.trlcrec");
  const Outcome outcome = run({"--out", out, "--topic", "a:A", "--duration", "0"});
  EXPECT_EQ(outcome, (Outcome{"trellic-recorder-bridge: domain=0 topics=1 \xE2\x86\x92 " + quoted(out) + "\n"
                              "recording... (Ctrl-C zum stoppen)\n"
                              "recorder-bridge: duration reached\n"
                              "recorder-bridge done: samples=0 dropped=0 bytes=0 elapsed=0.0s\n",
                              "", 0}));
  const auto recording = decode_recording(file_bytes(out));
  EXPECT_EQ(recording.header, (Header{.participants = {{"recorder-bridge", {}}},
                                      .topics = {{"a", "A"}},
                                      .time_base = FakeClock::kRealtimeAtStart}));
  EXPECT_TRUE(recording.frames.empty());
}

// A sample the reader already holds at the stop was taken in (and
// acknowledged): the drain records it, even after a zero duration.
TEST_F(BridgeTest, ZeroDurationStillRecordsWhatTheReaderHeld) {
  const std::string out = path("held.trlcrec");
  runtime.queues = {{{1}}};
  const Outcome outcome = run({"--out", out, "--topic", "a:A", "--duration", "0"});
  // bytes=25 is one frame carrying a 1-byte payload.
  EXPECT_EQ(outcome, (Outcome{"trellic-recorder-bridge: domain=0 topics=1 \xE2\x86\x92 " + quoted(out) + "\n"
                              "recording... (Ctrl-C zum stoppen)\n"
                              "recorder-bridge: duration reached\n"
                              "recorder-bridge done: samples=1 dropped=0 bytes=25 elapsed=0.0s\n",
                              "", 0}));
  const std::vector<Frame> frames = {{.topic_idx = 0, .sample_kind = SampleKind::Alive, .payload = {1}}};
  EXPECT_EQ(decode_recording(file_bytes(out)).frames, frames);
  // The drain took the held sample off the queue as well as recording it.
  EXPECT_TRUE(runtime.queues[0].empty());
  EXPECT_EQ(runtime.calls, (Calls{"start 0", "wait_for_peers 1 5000", "add_reader a:A", "stop_intake", "stop"}));
}

// A stop signal during the drain cuts it short: what the reader still held
// counts as dropped, which is said, and the bridge fails. The signals reach
// the handler as the system would deliver them; the first is raised again at
// each take until the bridge's own action (installed on a thread of its own)
// has seen it.
TEST_F(BridgeTest, ASecondStopSignalCutsTheDrainShortAndFails) {
  const std::string out = path("cut.trlcrec");
  runtime.queues.resize(1);
  int drain_takes = 0;
  // Before the intake stops, each take raises SIGINT again. The handler may not be installed yet,
  // and run_pending_interrupt drops a signal that finds no stored action. In the drain, the third
  // take raises SIGTERM, the further signal that cuts the drain short.
  runtime.on_take = [&] {
    if (!runtime.intake_stopped) {
      trellic_recorder_bridge::raw_handler(SIGINT);
    } else if (++drain_takes == 3) {
      trellic_recorder_bridge::raw_handler(SIGTERM);
    }
  };
  // What the reader took in while the bridge saw the first signal.
  runtime.on_stop_intake = [&] {
    for (std::uint8_t n = 1; n <= 10; ++n) runtime.queues[0].push_back({n});
  };
  // No duration is given, so only the signals end this run.
  const Outcome outcome = run({"--out", out, "--topic", "a:A"});
  // Progress lines may come first: the clock moves by the loop's pauses
  // until the handler is installed.
  EXPECT_NE(outcome.out.find("\nrecorder-bridge: SIGINT received, draining...\n"
                             "recorder-bridge: SIGTERM received while draining, drain cut short: 7 samples not "
                             "recorded\n"
                             "recorder-bridge done: samples=3 dropped=7 bytes=75 elapsed="),
            std::string::npos)
      << outcome.out;
  // A cut-short drain fails the run with status 1, and err gives the number dropped.
  EXPECT_EQ(outcome.err, "recorder-bridge: 7 samples dropped, the recording is incomplete\n");
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(decode_recording(file_bytes(out)).frames.size(), 3u);
  EXPECT_TRUE(runtime.queues[0].empty());
}

// A file that keeps failing (a full disk) is said once, and what it cost in
// the summary.
TEST_F(BridgeTest, WriteFailuresAreReportedAndCountedAsDropped) {
  // /dev/full fails every write with "No space left on device". The error is printed once, when it
  // first comes, and its count follows in the loss line. Both samples count as dropped and none as
  // recorded.
  runtime.queues = {{{1}, {2}}};
  const Outcome outcome = run({"--out", "/dev/full", "--topic", "a:A", "--duration", "10"});
  EXPECT_EQ(outcome.err,
            "session error: writer: io: No space left on device\n"
            "recorder-bridge: 2 samples lost to: writer: io: No space left on device\n"
            "recorder-bridge: 2 samples dropped, the recording is incomplete\n");
  EXPECT_TRUE(outcome.out.ends_with("recorder-bridge done: samples=0 dropped=2 bytes=0 elapsed=0.0s\n"))
      << outcome.out;
  EXPECT_EQ(outcome.status, 1);
}

// With no sample at all, only the header written at the end can fail: the
// file is not a recording then, and the run must not look like a normal end.
TEST_F(BridgeTest, AFileThatCannotBeWrittenFailsEvenWithoutSamples) {
  // With no sample, nothing is written until close writes the header, so the failure shows there:
  // status 1 although dropped=0.
  const Outcome outcome = run({"--out", "/dev/full", "--topic", "a:A", "--duration", "10"});
  EXPECT_EQ(outcome.err,
            "session error: writer: io: No space left on device\n"
            "recorder-bridge: the recording could not be written\n");
  EXPECT_TRUE(outcome.out.ends_with("recorder-bridge done: samples=0 dropped=0 bytes=0 elapsed=0.0s\n"))
      << outcome.out;
  EXPECT_EQ(outcome.status, 1);
}

TEST_F(BridgeTest, SamplesTheReadersLostMakeTheRecordingIncomplete) {
  runtime.queues = {{{1}, {2}}};
  // Both queued samples are still recorded, but the readers' 3 lost samples join dropped and make
  // the status 1.
  runtime.lost = 3;
  const Outcome outcome = run({"--out", path("holes.trlcrec"), "--topic", "a:A", "--duration", "10"});
  EXPECT_EQ(outcome.err, "recorder-bridge: 3 samples dropped, the recording is incomplete\n");
  EXPECT_NE(outcome.out.find("recorder-bridge done: samples=2 dropped=3 "), std::string::npos) << outcome.out;
  EXPECT_EQ(outcome.status, 1);
}

// Refusals of writers that were followed later are said apart, as what a
// genuine writer that ran ahead cost; only those that stayed refused are
// said as coming from an address the writer never announced.
TEST_F(BridgeTest, RefusedSubmessagesAreSaidApartFromThoseOfWritersFollowedLater) {
  const std::string stayed = " submessages refused as far ahead of their writer from an address it never announced";
  const std::string followed = " submessages of writers that ran far ahead were held back, then followed\n";
  const std::string incomplete = " samples dropped, the recording is incomplete\n";
  struct Case {
    const char* name;
    std::uint64_t refused;
    std::uint64_t refused_then_followed;
    std::uint64_t lost;
    std::string err;
    const char* done;
    int status;
  };
  // Refusals alone never fail the run; the status follows only lost samples. In the last case, 9
  // refused with 7 followed leave 2 that stayed refused, and those 2 are said apart.
  const Case cases[] = {
      {"none", 0, 0, 0, "", "recorder-bridge done: samples=2 dropped=0 ", 0},
      {"forged ones only", 2, 0, 0, "recorder-bridge: 2" + stayed + " (no sample lost)\n",
       "recorder-bridge done: samples=2 dropped=0 ", 0},
      {"forged ones while samples were lost", 2, 0, 5,
       "recorder-bridge: 2" + stayed + "\nrecorder-bridge: 5" + incomplete, "recorder-bridge done: samples=2 dropped=5 ",
       1},
      {"a writer followed", 7, 7, 5, "recorder-bridge: 7" + followed + "recorder-bridge: 5" + incomplete,
       "recorder-bridge done: samples=2 dropped=5 ", 1},
      {"a writer followed and forged ones", 9, 7, 5,
       "recorder-bridge: 7" + followed + "recorder-bridge: 2" + stayed + "\nrecorder-bridge: 5" + incomplete,
       "recorder-bridge done: samples=2 dropped=5 ", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's runtime persists across cases, so each case resets its queues and counters
    // before running.
    runtime.queues = {{{1}, {2}}};
    runtime.refused = c.refused;
    runtime.refused_then_followed = c.refused_then_followed;
    runtime.lost = c.lost;
    const Outcome outcome = run({"--out", path("refused.trlcrec"), "--topic", "a:A", "--duration", "10"});
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_NE(outcome.out.find(c.done), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.status, c.status);
  }
}

TEST_F(BridgeTest, StartUpFailures) {
  // The file is created before the runtime is touched, so a missing directory gets the banner
  // printed but no call to the runtime.
  const std::string missing_dir = path("missing") + "/rec.trlcrec";
  {
    const Outcome outcome = run({"--out", missing_dir, "--topic", "a:A"});
    EXPECT_EQ(outcome, (Outcome{"trellic-recorder-bridge: domain=0 topics=1 \xE2\x86\x92 " + quoted(missing_dir) +
                                    "\n",
                                "create " + quoted(missing_dir) + ": No such file or directory\n", 1}));
    EXPECT_EQ(runtime.calls, Calls{});
  }
  {
    runtime.start_succeeds = false;
    const std::string out = path("no_runtime.trlcrec");
    const Outcome outcome = run({"--out", out, "--domain", "233", "--topic", "a:A"});
    EXPECT_EQ(outcome.err, "trellic_runtime_create failed\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(runtime.calls, Calls{"start 233"});
    // The file already exists when start fails, so it is left empty rather than absent.
    EXPECT_EQ(std::filesystem::file_size(out), 0u);
  }
  {
    runtime.start_succeeds = true;
    // The reader at index 1, which is b, fails to be created. The runtime is then stopped without
    // stop_intake, and recording never begins.
    runtime.failing_reader = 1;
    // calls accumulates across runs in the fixture, so the start of the failed run above is
    // cleared first.
    runtime.calls.clear();
    const Outcome outcome = run({"--out", path("no_reader.trlcrec"), "--topic", "a:A", "--topic", "b:B"});
    EXPECT_EQ(outcome.err, "reader_create failed for b\n");
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out.find("recording..."), std::string::npos);
    EXPECT_EQ(runtime.calls, (Calls{"start 0", "wait_for_peers 1 5000", "add_reader a:A", "add_reader b:B", "stop"}));
  }
}

namespace {

// Samples refused as from a writer their reader did not know are losses
// unless their writer repaired them by the stop: counted as dropped, with
// status 1, their writers named, and no line promising a repair. Those from
// addresses that did not prove their participant's are said apart and cost
// no status.
TEST_F(BridgeTest, SamplesRefusedAsFromAnUnknownWriterAreLostUnlessTheWriterRepairedThem) {
  using trellic_rtps::metrics::Refusal;
  using trellic_rtps::refused_samples::Outstanding;
  // This writer's GUID is printed in the lines that name unrepaired writers: its twelve prefix
  // bytes in hex, a bar, then the four bytes of its entity id.
  const trellic_rtps::wire_types::Guid writer{{{0x01, 0x0f, 0xaa, 0xbb, 0, 0, 0, 0, 0, 0, 0, 1}},
                                              {{0, 0, 0x12}, trellic_rtps::wire_types::EntityKind::UserWriterWithKey}};
  const std::string refused = "recorder-bridge: 5 samples refused as from a writer their reader did not know when they "
                              "arrived\n";
  const std::string unknown = " samples refused as from a writer their reader did not know ";
  struct Case {
    const char* name;
    Outstanding outstanding;
    std::string err;
    const char* done;
    int status;
  };
  // Only unrepaired samples count as dropped and fail the run. Repaired and unproven ones are
  // reported but leave dropped=0 and status 0. In the mixed case, 3 repaired and 2 unrepaired give
  // dropped=2.
  const Case cases[] = {
      {"refused, then repaired", {.repaired = 5},
       refused + "recorder-bridge: 5" + unknown + "were repaired by their writer later\n",
       "recorder-bridge done: samples=2 dropped=0 ", 0},
      {"refused and never repaired: the writer went away", {.unrepaired = 5, .writers = {{writer, 5}}},
       refused + "recorder-bridge: 5" + unknown + "were never repaired, lost: writer 010faabb0000000000000001|00001202 (5)\n" +
           "recorder-bridge: 5 samples dropped, the recording is incomplete\n",
       "recorder-bridge done: samples=2 dropped=5 ", 1},
      {"some repaired, some not", {.unrepaired = 2, .repaired = 3, .writers = {{writer, 2}}},
       refused + "recorder-bridge: 3" + unknown + "were repaired by their writer later\n" + "recorder-bridge: 2" +
           unknown + "were never repaired, lost: writer 010faabb0000000000000001|00001202 (2)\n" +
           "recorder-bridge: 2 samples dropped, the recording is incomplete\n",
       "recorder-bridge done: samples=2 dropped=2 ", 1},
      {"from addresses that did not prove their participant's", {.unproven = 5},
       refused + "recorder-bridge: 5" + unknown +
           "came from addresses not proven to be their participant's and were never repaired (not counted as lost)\n",
       "recorder-bridge done: samples=2 dropped=0 ", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    runtime.queues = {{{1}, {2}}};
    runtime.refusal_counts = {};
    // Five refusals of the unknown-writer cause give the first line of every case, and Outstanding
    // then divides those five.
    runtime.refusal_counts[static_cast<std::size_t>(Refusal::kUnknownWriter)] = 5;
    runtime.refused_outstanding = c.outstanding;
    const Outcome outcome = run({"--out", path("refused.trlcrec"), "--topic", "a:A", "--duration", "10"});
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.err.find("repairs"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.out.find(c.done), std::string::npos) << outcome.out;
    EXPECT_EQ(outcome.status, c.status);
  }
}

}  // namespace
