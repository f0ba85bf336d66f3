// trellic-replay --inject of frames of 1 KiB at 500 frames a second to a
// reliable keep-all subscriber that is held mid-stream: stopped (SIGSTOP) for
// a while and continued, or left running with every datagram it sends
// dropped. A subscriber stopped while its participant's lease lasts gets
// every frame once and in order, and the replay succeeds; one stopped past
// its lease, or whose acknowledgements never arrive, makes the replay fail
// and say how many frames it could not deliver. Either way the replay never
// ends with status 0 while the subscriber misses a frame, and it ends within
// its acknowledgement wait after its last write.
//
// The subscribers are the first peer stack, the second one and our own
// recorder bridge. The runs of one kind go at once, each on a domain of its
// own, so that the whole test stays short on a small machine.
//
// The bridge is also held by its own disk: its file writes slowed down (a
// library preloaded into it), it falls seconds behind the stream, and when
// it is stopped right after the replay has ended it still records every
// frame it took in (SlowlyWritingBridge, a CTest test of its own).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "trellic/recorder-bridge/testing/background_program.hpp"
#include "trellic/recorder-bridge/testing/decoded_recording.hpp"
#include "trellic/testing/run_program.hpp"
#include "peer_process.hpp"
#include "peer_recording.hpp"
#include "test_recording.hpp"

namespace trellic_interop {
namespace {

using namespace std::chrono_literals;
using trellic_recorder_bridge::testing::BackgroundProgram;
using trellic_recorder_bridge::testing::Ending;
using trellic_testing::ProgramResult;

constexpr std::uint32_t kSize = 1'024;
constexpr std::int64_t kFrameIntervalNs = 2'000'000;  // 500 frames a second
constexpr const char* kTopic = "interop/paused_subscriber";
constexpr const char* kRecordingLine = "recording... (Ctrl-C zum stoppen)";
constexpr int kRunsPerStop = 2;

// The frames injected and the frame after which the subscriber is held.
struct Stream {
  std::uint32_t frames = 0;
  std::uint32_t held_after = 0;

  // From the first frame's write to the last one's, as the replay paces them.
  std::chrono::nanoseconds paced_span() const { return std::chrono::nanoseconds((frames - 1) * kFrameIntervalNs); }
};
// 6 s, held 3 s in: short stops and dropped acknowledgements.
constexpr Stream kShortStream{.frames = 3'000, .held_after = 1'500};
// 16 s, held 5 s in: stops near and past a participant's lease.
constexpr Stream kLongStream{.frames = 8'000, .held_after = 2'500};

// How long the replay may take after its last write: its wait for
// acknowledgements (5 s, and up to 15 s while a subscriber that ran again
// late in it still catches up), and, as the bound below counts from the
// process's start, the wait for a first subscriber before the first frame
// (2 s), a write waiting for a subscriber that went silent (1 s), and the
// process's own start before it paces and its end after the wait (2 s).
constexpr auto kAfterLastWriteAllowance = 15s + 2s + 1s + 2s;
// Once the subscriber has the last frame, the replay waits only for its
// acknowledgement and then leaves the domain.
constexpr auto kAfterTheLastFrameAllowance = 3s;

// One injection to one held subscriber, and how each side ended.
struct Injection {
  std::string name;
  Stream stream;
  bool held = false;  // the stream reached the point where the subscriber is held
  ProgramResult replay;
  std::chrono::nanoseconds replay_ran{};  // from before the replay started to after it ended
  // From when the test read the subscriber's line of the last frame to the
  // replay's end; none when it never came while the replay ran.
  std::optional<std::chrono::nanoseconds> replay_ran_after_the_last_frame;
  std::optional<Ending> subscriber_end;
  bool ended_by_the_test = false;  // the subscriber was ended with SIGTERM, not by itself
  std::string subscriber_out;
  std::vector<trellic_recorder::format::Frame> recorded;  // the bridge's recording
  // The frames on the bridge's file when the replay had ended.
  std::uintmax_t frames_on_file_at_the_replays_end = 0;
};

// What happens to a subscriber once the stream reached its held frame: it is
// handed the running program and an argument of its command line that no
// other process has.
using Hold = std::function<void(BackgroundProgram& subscriber, const std::string& unique_argument)>;

Hold stopped_for(std::chrono::milliseconds length) {
  return [length](BackgroundProgram& subscriber, const std::string&) {
    subscriber.send(SIGSTOP);
    std::this_thread::sleep_for(length);
    subscriber.send(SIGCONT);
  };
}

std::string describe(std::chrono::milliseconds length) { return std::to_string(length.count()) + " ms"; }

std::string sample_line(std::uint32_t seq) {
  return "sample " + std::to_string(seq) + " " + std::to_string(kSize) + " ok";
}

// The recording of the stream's frames, paced at 500 a second.
std::filesystem::path write_frames(const ScratchDir& dir, Stream stream) {
  const auto recording = dir.path() / ("frames-" + std::to_string(stream.frames) + ".trlcrec");
  write_recording(recording, {{kTopic, kKeyed.type_name}},
                  paced_samples(0, stream.frames, kSize, 0, kFrameIntervalNs));
  return recording;
}

// The replay's result and how long it ran, measured around the whole process.
struct TimedReplay {
  ProgramResult result;
  std::chrono::nanoseconds ran{};
  std::chrono::steady_clock::time_point ended;
};

std::future<TimedReplay> start_replay(const std::filesystem::path& recording, int domain) {
  return std::async(std::launch::async, [recording, domain] {
    const auto began = std::chrono::steady_clock::now();
    ProgramResult result = trellic_testing::run_program(
        {TRELLIC_REPLAY, "replay", recording.string(), "--inject", "--inject-domain", std::to_string(domain)},
        {.timeout = 120s});
    const auto ended = std::chrono::steady_clock::now();
    return TimedReplay{.result = std::move(result), .ran = ended - began, .ended = ended};
  });
}

void take_replay(Injection& run, std::future<TimedReplay>& replay,
                 std::optional<std::chrono::steady_clock::time_point> last_frame_seen = std::nullopt) {
  TimedReplay ended = replay.get();
  run.replay = std::move(ended.result);
  run.replay_ran = ended.ran;
  if (last_frame_seen && *last_frame_seen <= ended.ended) {
    run.replay_ran_after_the_last_frame = ended.ended - *last_frame_seen;
  }
}

// A subscriber of a peer stack on its own domain, held after the stream's
// held frame. It stays, answering, until the replay has ended, so that the
// replay's end check sees every acknowledgement it sends. The first stack's
// subscriber waits for a file; the second stack's has no such option and
// waits for one frame more than the recording holds, until it is ended
// (SIGTERM). `finish_within` is how long the subscriber is given to end
// after the replay: one that missed frames would wait for them until its own
// limit. The replay starts `start_after` after the subscriber is ready.
Injection inject_to_peer_held(const std::string& name, const PeerProgram& program, int domain,
                              const std::filesystem::path& recording, Stream stream, const Hold& hold,
                              std::chrono::milliseconds finish_within,
                              std::chrono::milliseconds start_after = 0ms) {
  Injection run{.name = name, .stream = stream};
  const auto dir = recording.parent_path();
  const std::string tag = std::to_string(domain);
  const auto ready = dir / ("ready-" + tag);
  const auto replay_done = dir / ("replay-done-" + tag);
  const bool waits_for_a_file = program.path == first_peer().path;
  std::vector<std::string> command{"/usr/bin/env"};
  command.insert(command.end(), program.env.begin(), program.env.end());
  command.insert(command.end(), {program.path, "--domain", tag, "--ready", ready.string()});
  if (waits_for_a_file) command.insert(command.end(), {"--until", replay_done.string()});
  const std::uint32_t awaited = waits_for_a_file ? stream.frames : stream.frames + 1;
  command.insert(command.end(), {"subscribe", kTopic, std::to_string(awaited), "90000"});
  BackgroundProgram subscriber(command, (dir / ("subscriber-" + tag + ".err")).string());
  // The replay's first announcements then reach a participant that exists.
  if (!poll_until([&] { return std::filesystem::exists(ready); }, 10s)) return run;
  std::this_thread::sleep_for(start_after);
  auto replay = start_replay(recording, domain);
  run.held = subscriber.wait_for_line(sample_line(stream.held_after), 40s);
  if (run.held) hold(subscriber, ready.string());
  // Its output is read while the replay runs: a full pipe would stop the
  // subscriber as surely as SIGSTOP does.
  const std::string last_line = sample_line(stream.frames);
  std::optional<std::chrono::steady_clock::time_point> last_frame_seen;
  while (replay.wait_for(10ms) == std::future_status::timeout) {
    if (subscriber.wait_for_line(last_line, 100ms)) {
      last_frame_seen = std::chrono::steady_clock::now();
      break;
    }
  }
  take_replay(run, replay, last_frame_seen);
  if (waits_for_a_file) {
    std::ofstream{replay_done};
  } else {
    subscriber.send(SIGTERM);
    run.ended_by_the_test = true;
  }
  run.subscriber_end = subscriber.wait(finish_within);
  run.subscriber_out = subscriber.out();
  expect_no_complaints(run.subscriber_out, dir / ("subscriber-" + tag + ".err"));
  return run;
}

// How the bridge runs and stops: settings for its environment (NAME=VALUE),
// its --duration, the signal sent to it right after the replay has ended
// (none: its duration ends it) and how long it is then given to end.
struct BridgeRun {
  std::vector<std::string> environment;
  std::string duration = "120s";
  std::optional<int> stop_signal = SIGINT;
  std::chrono::seconds end_within = 20s;
};

// Every frame of the injected recording takes the same room in the bridge's
// recording: its frame fields and payload. The header comes before them.
constexpr std::uintmax_t kBridgeFrameBytes = 24 + 8 + kSize;

std::uintmax_t frames_on_file(const std::filesystem::path& recording) {
  std::error_code ignored;
  const std::uintmax_t size = std::filesystem::file_size(recording, ignored);
  return ignored ? 0 : size / kBridgeFrameBytes;
}

// The recorder bridge as the subscriber on its own domain, held once its
// recording holds the stream's held frame (unless `hold` is empty); stopped
// after the replay as `how` says.
Injection inject_to_bridge_held(const std::string& name, int domain, const std::filesystem::path& recording,
                                Stream stream, const Hold& hold, const BridgeRun& how = {}) {
  Injection run{.name = name, .stream = stream};
  const auto dir = recording.parent_path();
  const std::string tag = std::to_string(domain);
  const auto captured = dir / ("bridge-" + tag + ".trlcrec");
  const std::string out_argument = captured.string();
  std::vector<std::string> command;
  if (!how.environment.empty()) {
    command.push_back("/usr/bin/env");
    command.insert(command.end(), how.environment.begin(), how.environment.end());
  }
  command.insert(command.end(), {TRELLIC_RECORDER_BRIDGE, "--out", out_argument, "--domain", tag, "--topic",
                                 std::string(kTopic) + ":" + kKeyed.type_name, "--duration", how.duration});
  BackgroundProgram bridge(command, (dir / ("bridge-" + tag + ".err")).string());
  if (!bridge.wait_for_line(kRecordingLine, 20s)) return run;
  auto replay = start_replay(recording, domain);
  if (hold) {
    run.held = poll_until([&] { return frames_on_file(captured) >= stream.held_after; }, 40s);
    if (run.held) hold(bridge, out_argument);
  }
  take_replay(run, replay);
  run.frames_on_file_at_the_replays_end = frames_on_file(captured);
  if (how.stop_signal) bridge.send(*how.stop_signal);
  run.subscriber_end = bridge.wait(how.end_within);
  run.subscriber_out = bridge.out();
  run.recorded = trellic_recorder_bridge::testing::decode_recording(read_file(captured)).frames;
  return run;
}

std::string every_frame_emitted(Stream stream) {
  return "replay: " + std::to_string(stream.frames) + " frames emitted\n";
}

// The replay prints nothing per frame, so its last write is bounded from
// outside: it paces each frame from a start taken after the process began,
// so the last write comes at least the stream's paced span after the process
// began, and `replay_ran` holds the process's whole life. The figure printed
// is therefore at least the time from the last write to the end; beyond that
// it holds the replay's start (the participant, finding the subscriber, the
// wait for a match) and any lateness of the last write (a write that waited
// for a silent subscriber or a full window). Where the subscriber's line of
// the last frame came while the replay ran, the time from then to the end
// is printed too: the replay ended at least that long after its last write.
void expect_the_replay_to_end_in_time(const Injection& run) {
  const std::chrono::duration<double> after_last_write = run.replay_ran - run.stream.paced_span();
  std::cout << "[ timing   ] " << run.name << ": the replay ran " << std::fixed << std::setprecision(3)
            << std::chrono::duration<double>(run.replay_ran).count() << " s for a stream of "
            << std::chrono::duration<double>(run.stream.paced_span()).count() << " s; it ended at most "
            << after_last_write.count() << " s after its last write";
  if (run.replay_ran_after_the_last_frame) {
    std::cout << " and " << std::chrono::duration<double>(*run.replay_ran_after_the_last_frame).count()
              << " s after the subscriber had the last frame";
  }
  std::cout << std::endl;
  EXPECT_LE(after_last_write, kAfterLastWriteAllowance)
      << run.name << ": the replay ended late after its last write (status " << run.replay.status
      << (run.replay.timed_out ? ", timed out" : "") << "): " << run.replay.err;
  if (run.replay_ran_after_the_last_frame && run.replay.status == 0) {
    EXPECT_LE(*run.replay_ran_after_the_last_frame, kAfterTheLastFrameAllowance)
        << run.name << ": the replay ended late after the subscriber had every frame";
  }
}

// The bridge says it recorded the whole short stream with nothing dropped,
// and its recording holds every frame once, in order.
void expect_every_frame_recorded(const Injection& run) {
  EXPECT_NE(run.subscriber_out.find("samples=" + std::to_string(kShortStream.frames) + " dropped=0 "),
            std::string::npos)
      << run.name << ": " << run.subscriber_out;
  ASSERT_EQ(run.recorded.size(), kShortStream.frames) << run.name;
  for (std::uint32_t seq = 1; seq <= kShortStream.frames; ++seq) {
    ASSERT_TRUE(run.recorded[seq - 1].payload == sample_bytes(seq, kSize)) << run.name << ": frame " << seq;
  }
}

void expect_every_frame_to_the_peer(const Injection& run) {
  EXPECT_TRUE(run.held) << run.name << ": the stream never reached frame " << run.stream.held_after << "\n"
                        << run.subscriber_out;
  const auto lines = sample_lines(run.subscriber_out);
  const bool all_received = lines == expected_lines(run.stream.frames, kSize);
  EXPECT_TRUE(all_received) << run.name << ": the subscriber printed " << lines.size() << " sample lines";
  EXPECT_FALSE(run.replay.status == 0 && !all_received)
      << run.name << ": the replay succeeded though the subscriber missed frames";
  EXPECT_EQ(run.replay.status, 0) << run.name << (all_received ? ", though the subscriber got every frame" : "")
                                  << ": " << run.replay.err;
  EXPECT_EQ(run.replay.err, every_frame_emitted(run.stream)) << run.name;
  expect_the_replay_to_end_in_time(run);
  ASSERT_TRUE(run.subscriber_end.has_value()) << run.name << ": the subscriber did not end";
  if (!run.ended_by_the_test) {
    EXPECT_EQ(run.subscriber_end->status, 0) << run.name;
  }
}

// The replay failed and said how many frames it could not deliver.
void expect_the_replay_to_name_the_frames_missed(const Injection& run) {
  EXPECT_TRUE(run.held) << run.name << ": the stream never reached frame " << run.stream.held_after;
  EXPECT_EQ(run.replay.status, 1) << run.name << ": " << run.replay.err;
  const std::regex named_count(std::string("error: .*\\b[1-9][0-9]* frames (of ") + kTopic +
                               " (given up for a subscriber that stopped acknowledging them"
                               "|went out while a reader of [0-9a-f]{24} was away \\(its participant's lease ended\\))"
                               "|not acknowledged by the matched reliable readers)");
  EXPECT_TRUE(std::regex_search(run.replay.err, named_count)) << run.name << ": " << run.replay.err;
  expect_the_replay_to_end_in_time(run);
}

class PausedPeerSubscriber : public ::testing::TestWithParam<const char*> {
 protected:
  PeerProgram program() const { return std::string(GetParam()) == "first" ? first_peer() : second_peer(); }
  const char* missing() const { return std::string(GetParam()) == "first" ? kPeerMissing : kSecondPeerMissing; }
  int first_domain() const { return std::string(GetParam()) == "first" ? 1 : 11; }
};

TEST_P(PausedPeerSubscriber, GetsEveryFrameOnceInOrderAndTheReplaySucceeds) {
  const PeerProgram peer = program();
  if (peer.path.empty()) GTEST_SKIP() << missing();
  ScratchDir dir;
  const auto recording = write_frames(dir, kShortStream);
  std::vector<std::function<Injection()>> runs;
  int domain = first_domain();
  for (const auto stop : {2000ms, 4000ms}) {
    for (int i = 0; i < kRunsPerStop; ++i, ++domain) {
      const std::string name = "stopped " + describe(stop) + ", run " + std::to_string(i + 1);
      runs.emplace_back([=] {
        return inject_to_peer_held(name, peer, domain, recording, kShortStream, stopped_for(stop), 30s);
      });
    }
  }
  for (const Injection& run : at_once(runs)) expect_every_frame_to_the_peer(run);
}

INSTANTIATE_TEST_SUITE_P(Interop, PausedPeerSubscriber, ::testing::Values("first", "second"),
                         [](const auto& info) { return std::string(info.param) + "_stack"; });

TEST(PausedBridge, RecordsEveryFrameOnceInOrderAndBothSucceed) {
  ScratchDir dir;
  const auto recording = write_frames(dir, kShortStream);
  std::vector<std::function<Injection()>> runs;
  int domain = 21;
  for (const auto stop : {2000ms, 4000ms}) {
    for (int i = 0; i < kRunsPerStop; ++i, ++domain) {
      const std::string name = "stopped " + describe(stop) + ", run " + std::to_string(i + 1);
      runs.emplace_back(
          [=] { return inject_to_bridge_held(name, domain, recording, kShortStream, stopped_for(stop)); });
    }
  }
  for (const Injection& run : at_once(runs)) {
    EXPECT_TRUE(run.held) << run.name << ": the recording never reached frame " << kShortStream.held_after;
    EXPECT_EQ(run.replay.status, 0) << run.name << ": " << run.replay.err;
    EXPECT_EQ(run.replay.err, every_frame_emitted(kShortStream)) << run.name;
    expect_the_replay_to_end_in_time(run);
    ASSERT_TRUE(run.subscriber_end.has_value()) << run.name << ": the bridge did not end after SIGINT";
    EXPECT_EQ(run.subscriber_end->status, 0) << run.name << ": " << run.subscriber_out;
    expect_every_frame_recorded(run);
  }
}

// The bridge's file writes sleep 4 ms per KiB, as a slow disk's would: it
// writes the 3,000 frames in about 12.5 s while they arrive in 6 s, and its
// reader acknowledges each as it arrives. So when the replay has ended (with
// status 0: every frame acknowledged), the bridge has written about half of
// them, and the rest waits in its reader. Stopped then by SIGINT, by SIGTERM
// or by its own duration (11 s from its start, past the replay's end and
// before it could have written everything), it records each of them before
// it closes the file, and ends with status 0. The three runs go at once.
TEST(SlowlyWritingBridge, RecordsEveryFrameItTookInWhenStoppedRightAfterTheReplay) {
  ScratchDir dir;
  const auto recording = write_frames(dir, kShortStream);
  const std::vector<std::string> slow_disk{std::string("LD_PRELOAD=") + TRELLIC_SLOW_FILE_WRITES,
                                           "TRELLIC_SLOW_WRITE_US_PER_KIB=4000"};
  struct Stop {
    std::string name;
    std::string duration;
    std::optional<int> signal;
    std::string said;
  };
  const Stop stops[] = {
      {"SIGINT", "120s", SIGINT, "recorder-bridge: SIGINT received, draining...\n"},
      {"SIGTERM", "120s", SIGTERM, "recorder-bridge: SIGTERM received, draining...\n"},
      {"--duration 11s", "11s", std::nullopt, "recorder-bridge: duration reached\n"},
  };
  std::vector<std::function<Injection()>> runs;
  int domain = 31;
  for (const Stop& stop : stops) {
    const BridgeRun how{.environment = slow_disk, .duration = stop.duration, .stop_signal = stop.signal,
                        .end_within = 40s};
    runs.emplace_back(
        [=, d = domain++] { return inject_to_bridge_held(stop.name, d, recording, kShortStream, {}, how); });
  }
  const std::vector<Injection> results = at_once(runs);
  for (std::size_t i = 0; i < results.size(); ++i) {
    const Injection& run = results[i];
    std::cout << "[ drained  ] " << run.name << ": " << run.frames_on_file_at_the_replays_end
              << " frames on file when the replay ended" << std::endl;
    EXPECT_EQ(run.replay.status, 0) << run.name << ": " << run.replay.err;
    EXPECT_EQ(run.replay.err, every_frame_emitted(kShortStream)) << run.name;
    // Else the stop would have found nothing waiting: the disk was not slow.
    EXPECT_LT(run.frames_on_file_at_the_replays_end, kShortStream.frames) << run.name;
    ASSERT_TRUE(run.subscriber_end.has_value()) << run.name << ": the bridge did not end";
    EXPECT_EQ(run.subscriber_end->status, 0) << run.name << ": " << run.subscriber_out;
    EXPECT_NE(run.subscriber_out.find(stops[i].said), std::string::npos) << run.name << ": " << run.subscriber_out;
    expect_every_frame_recorded(run);
  }
}

// Subscribers stopped for long, 5 s into the long stream: the first stack's
// (10 s lease) for 9 s and past its lease for 12 s, the second stack's (20 s
// lease) for 12 s and 15 s. While the lease lasts the participant lives, and
// its subscriber keeps its place. Every run goes at once, each on a domain of
// its own, once for the whole suite; each test checks its own kind.
//
// Were the first stack's lease renewed by its discovery traffic alone,
// whether it ran out during a 9 s stop would depend on where the stop falls
// among that traffic (announcements every 8 s): its runs start the stream at
// points spread over that period after their subscriber began, so that their
// stops fall at different points of it.
class StoppedForLong : public ::testing::Test {
 protected:
  enum class Kind { kFirstWithinItsLease, kFirstPastItsLease, kSecondWithinItsLease };

  static void SetUpTestSuite() {
    ScratchDir dir;
    const auto recording = write_frames(dir, kLongStream);
    std::vector<Kind> kinds;
    std::vector<std::function<Injection()>> runs;
    int domain = 51;
    const auto add = [&](Kind kind, const char* stack, const PeerProgram& peer, std::chrono::milliseconds stop,
                         const std::vector<std::chrono::milliseconds>& starts_after) {
      if (peer.path.empty()) return;
      for (const auto start_after : starts_after) {
        const std::string name = std::string(stack) + ", stopped " + describe(stop) + ", stream " +
                                 describe(start_after) + " after the subscriber";
        // One that missed frames waits for them until its own limit.
        const auto finish_within = kind == Kind::kFirstPastItsLease ? 1s : 30s;
        kinds.push_back(kind);
        runs.emplace_back([=, d = domain++] {
          return inject_to_peer_held(name, peer, d, recording, kLongStream, stopped_for(stop), finish_within,
                                     start_after);
        });
      }
    };
    add(Kind::kFirstWithinItsLease, "the first stack", first_peer(), 9s, {0ms, 2000ms, 4000ms, 6000ms});
    add(Kind::kFirstPastItsLease, "the first stack", first_peer(), 12s, {0ms});
    add(Kind::kSecondWithinItsLease, "the second stack", second_peer(), 12s, {0ms, 0ms});
    add(Kind::kSecondWithinItsLease, "the second stack", second_peer(), 15s, {0ms, 0ms});
    std::vector<Injection> results = at_once(runs);
    for (std::size_t i = 0; i < results.size(); ++i) runs_[kinds[i]].push_back(std::move(results[i]));
  }

  static void TearDownTestSuite() { runs_.clear(); }

  static const std::vector<Injection>& runs_of(Kind kind) { return runs_[kind]; }

 private:
  static inline std::map<Kind, std::vector<Injection>> runs_;
};

TEST_F(StoppedForLong, FirstStackWithinItsLeaseGetsEveryFrameOnceInOrder) {
  if (first_peer().path.empty()) GTEST_SKIP() << kPeerMissing;
  for (const Injection& run : runs_of(Kind::kFirstWithinItsLease)) expect_every_frame_to_the_peer(run);
}

TEST_F(StoppedForLong, SecondStackWithinItsLeaseGetsEveryFrameOnceInOrder) {
  if (second_peer().path.empty()) GTEST_SKIP() << kSecondPeerMissing;
  for (const Injection& run : runs_of(Kind::kSecondWithinItsLease)) expect_every_frame_to_the_peer(run);
}

// Past its participant's lease the subscriber is given up: the replay must
// fail and count the frames.
TEST_F(StoppedForLong, FirstStackPastItsLeaseMakesTheReplayFailAndNameTheFrames) {
  if (first_peer().path.empty()) GTEST_SKIP() << kPeerMissing;
  for (const Injection& run : runs_of(Kind::kFirstPastItsLease)) expect_the_replay_to_name_the_frames_missed(run);
}

// The process whose command line holds `argument`, or none.
std::optional<std::string> process_with_argument(const std::string& argument) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream cmdline(entry.path() / "cmdline", std::ios::binary);
    for (std::string arg; std::getline(cmdline, arg, '\0');) {
      if (arg == argument) return pid;
    }
  }
  return std::nullopt;
}

// The local ports of the process's IPv4 UDP sockets.
std::vector<std::string> udp_ports_of(const std::string& pid) {
  std::vector<std::string> inodes;
  std::error_code ignored;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + pid + "/fd", ignored)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), ignored).string();
    if (target.rfind("socket:[", 0) == 0) inodes.push_back(target.substr(8, target.size() - 9));
  }
  std::vector<std::string> ports;
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // the column titles
  while (std::getline(table, line)) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    if (std::find(inodes.begin(), inodes.end(), inode) == inodes.end()) continue;
    ports.push_back(std::to_string(std::stoul(local.substr(local.find(':') + 1), nullptr, 16)));
  }
  return ports;
}

// The first stack's subscriber keeps receiving, but from the held frame on
// nothing it sends arrives (its acknowledgements, its announcements), until
// the replay has ended: the replay must fail and count the frames.
TEST(SubscriberWhoseAcknowledgementsNeverArrive, MakesTheReplayFailAndNameTheFrames) {
  if (first_peer().path.empty()) GTEST_SKIP() << kPeerMissing;
  if (!run_iptables({"-S", "INPUT"})) GTEST_SKIP() << "iptables cannot change this namespace's rules";
  ScratchDir dir;
  const auto recording = write_frames(dir, kShortStream);
  constexpr int kDomain = 41;
  // The domain's discovery port is shared with the replay's own receiver.
  const std::string discovery_port = std::to_string(7400 + 250 * kDomain);
  std::vector<std::vector<std::string>> rules;
  const Hold drop_what_it_sends = [&](BackgroundProgram&, const std::string& unique_argument) {
    const auto pid = process_with_argument(unique_argument);
    ASSERT_TRUE(pid.has_value()) << "no process has the argument " << unique_argument;
    for (const std::string& port : udp_ports_of(*pid)) {
      if (port == discovery_port) continue;
      std::vector<std::string> rule{"INPUT", "-p", "udp", "--sport", port, "-j", "DROP"};
      std::vector<std::string> append{"-A"};
      append.insert(append.end(), rule.begin(), rule.end());
      ASSERT_TRUE(run_iptables(append)) << "port " << port;
      rules.push_back(rule);
    }
    ASSERT_FALSE(rules.empty()) << "the subscriber has no UDP socket of its own";
  };
  const Injection run =
      inject_to_peer_held("answers dropped", first_peer(), kDomain, recording, kShortStream, drop_what_it_sends, 1s);
  for (auto rule : rules) {
    rule.insert(rule.begin(), "-D");
    EXPECT_TRUE(run_iptables(rule));
  }
  expect_the_replay_to_name_the_frames_missed(run);
}

}  // namespace
}  // namespace trellic_interop
