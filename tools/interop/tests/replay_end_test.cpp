// When trellic-replay --inject ends: a reliable keep-all subscriber of the
// first peer stack, stopped (SIGSTOP) 4 s in the middle of a 6 s stream of
// 3,000 frames of 1 KiB, ends by itself at its last sample, often before it
// acknowledged the last ones. The replay must not count it as owing frames
// once it has left, and must end within its acknowledgement wait (5 s) of
// the subscriber's end, which comes after the replay's last write.
//
// The runs go three at a time, each on a domain of its own, so that they
// share the cores as a loaded machine would.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "trellic/recorder-bridge/testing/background_program.hpp"
#include "trellic/testing/run_program.hpp"
#include "peer_process.hpp"
#include "peer_recording.hpp"
#include "test_recording.hpp"

namespace trellic_interop {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using trellic_recorder_bridge::testing::BackgroundProgram;
using trellic_recorder_bridge::testing::Ending;
using trellic_testing::ProgramResult;

constexpr std::uint32_t kFrames = 3'000;
constexpr std::uint32_t kSize = 1'024;
constexpr std::int64_t kFrameIntervalNs = 2'000'000;  // 500 frames a second
constexpr std::uint32_t kHeldAfter = 1'500;           // 3 s into the stream
constexpr auto kStopped = 4s;
constexpr const char* kTopic = "interop/replay_end";
// The replay's wait for acknowledgements after its last write.
constexpr auto kAcknowledgementWait = 5s;
constexpr int kRunsAtOnce = 3;
constexpr int kRounds = 2;

struct EndedRun {
  bool held = false;
  ProgramResult replay;
  std::optional<Ending> subscriber_end;
  std::string subscriber_out;
  // The replay's end after the subscriber's; none when either did not end.
  std::optional<Clock::duration> replay_after_subscriber;
};

EndedRun inject_to_subscriber_that_leaves(const std::filesystem::path& recording, int domain) {
  EndedRun run;
  const auto dir = recording.parent_path();
  const std::string tag = std::to_string(domain);
  const auto ready = dir / ("ready-" + tag);
  const PeerProgram program = first_peer();
  std::vector<std::string> command{"/usr/bin/env"};
  command.insert(command.end(), program.env.begin(), program.env.end());
  command.insert(command.end(), {program.path, "--domain", tag, "--ready", ready.string(), "subscribe", kTopic,
                                 std::to_string(kFrames), "60000"});
  BackgroundProgram subscriber(command, (dir / ("subscriber-" + tag + ".err")).string());
  if (!poll_until([&] { return std::filesystem::exists(ready); }, 10s)) return run;
  auto replay = std::async(std::launch::async, [&recording, domain] {
    auto result = trellic_testing::run_program(
        {TRELLIC_REPLAY, "replay", recording.string(), "--inject", "--inject-domain", std::to_string(domain)},
        {.timeout = 60s});
    return std::pair{std::move(result), Clock::now()};
  });
  const std::string held_line = "sample " + std::to_string(kHeldAfter) + " " + std::to_string(kSize) + " ok";
  run.held = subscriber.wait_for_line(held_line, 30s);
  if (run.held) {
    subscriber.send(SIGSTOP);
    std::this_thread::sleep_for(kStopped);
    subscriber.send(SIGCONT);
  }
  run.subscriber_end = subscriber.wait(40s);
  const Clock::time_point subscriber_ended = Clock::now();
  run.subscriber_out = subscriber.out();
  expect_no_complaints(run.subscriber_out, dir / ("subscriber-" + tag + ".err"));
  auto [result, replay_ended] = replay.get();
  run.replay = std::move(result);
  if (run.subscriber_end && !run.replay.timed_out) run.replay_after_subscriber = replay_ended - subscriber_ended;
  return run;
}

TEST(ReplayEnd, SubscriberThatLeavesAtItsLastSampleOwesNothingAndTheReplayEndsWithinItsWait) {
  if (!peer_available()) GTEST_SKIP() << kPeerMissing;
  const ScratchDir dir;
  const auto recording = dir.path() / "frames.trlcrec";
  write_recording(recording, {{kTopic, kKeyed.type_name}}, paced_samples(0, kFrames, kSize, 0, kFrameIntervalNs));
  const std::string every_frame_emitted = "replay: " + std::to_string(kFrames) + " frames emitted\n";
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::future<EndedRun>> running;
    for (int i = 0; i < kRunsAtOnce; ++i) {
      running.push_back(std::async(std::launch::async, [&recording, domain = 40 + i] {
        return inject_to_subscriber_that_leaves(recording, domain);
      }));
    }
    for (int i = 0; i < kRunsAtOnce; ++i) {
      const EndedRun run = running[static_cast<std::size_t>(i)].get();
      const std::string name = "round " + std::to_string(round) + ", run " + std::to_string(i);
      EXPECT_TRUE(run.held) << name << ": the stream never reached frame " << kHeldAfter;
      EXPECT_EQ(sample_lines(run.subscriber_out), expected_lines(kFrames, kSize)) << name;
      ASSERT_TRUE(run.subscriber_end.has_value()) << name << ": the subscriber did not end";
      EXPECT_EQ(run.subscriber_end->status, 0) << name;
      EXPECT_EQ(run.replay.status, 0) << name << ": " << run.replay.err;
      EXPECT_EQ(run.replay.err, every_frame_emitted) << name;
      ASSERT_TRUE(run.replay_after_subscriber.has_value()) << name << ": the replay did not end";
      const auto after = std::chrono::duration_cast<std::chrono::milliseconds>(*run.replay_after_subscriber);
      std::printf("%s: the replay ended %lld ms after the subscriber\n", name.c_str(),
                  static_cast<long long>(after.count()));
      EXPECT_LE(after, kAcknowledgementWait) << name;
    }
  }
}

}  // namespace
}  // namespace trellic_interop
