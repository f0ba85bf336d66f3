// trellic-replay --inject of 300 frames of 1 KiB to a reliable subscriber of
// the first peer stack while a tenth of all UDP datagrams is dropped on input
// (iptables in the test's own network namespace). The subscriber must get
// every frame in order, and the replay must say so: a replay that ends in
// failure although its reader got everything misleads whoever runs it. One
// lost datagram in the first exchange can cause that, so the injection is
// repeated many times, several at once, each in a domain of its own. Skipped
// where iptables cannot change the namespace's rules.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "trellic/testing/run_program.hpp"
#include "peer_process.hpp"
#include "peer_recording.hpp"
#include "test_recording.hpp"

namespace trellic_interop {
namespace {

using namespace std::chrono_literals;
using trellic_testing::ProgramResult;

constexpr int kRuns = 24;
constexpr int kRunsAtOnce = 4;
constexpr std::uint32_t kFrames = 300;
constexpr std::uint32_t kSize = 1'024;
constexpr const char* kTopic = "interop/lossy_injection";

struct Injection {
  bool subscriber_ready = false;
  ProgramResult replay;
  ProgramResult subscriber;
};

// One subscriber and one replay on a domain that no other run uses. The
// subscriber stays until the replay has ended: leaving at its last sample, it
// could take its last acknowledgements with it.
Injection inject_once(int run, const std::filesystem::path& recording) {
  const std::string domain = std::to_string(run + 1);
  const auto replay_done = recording.parent_path() / ("replay-done-" + domain);
  PeerProcess subscriber(
      first_peer(),
      {"--domain", domain, "--until", replay_done.string(), "subscribe", kTopic, std::to_string(kFrames), "30000"},
      40s);
  Injection injection;
  // The replay's first announcements then reach a participant that exists.
  injection.subscriber_ready = subscriber.wait_ready(8s);
  injection.replay = trellic_testing::run_program(
      {TRELLIC_REPLAY, "replay", recording.string(), "--inject", "--inject-domain", domain}, {.timeout = 45s});
  std::ofstream{replay_done};
  injection.subscriber = subscriber.finish();
  return injection;
}

TEST(InjectionAtTenPercentLoss, TheSubscriberGetsEveryFrameInOrderAndTheReplaySucceeds) {
  if (first_peer().path.empty()) GTEST_SKIP() << kPeerMissing;
  if (!run_iptables({"-A", "INPUT", "-p", "udp", "-m", "statistic", "--mode", "random", "--probability", "0.1", "-j",
                     "DROP"})) {
    GTEST_SKIP() << "iptables cannot change this namespace's rules";
  }
  ScratchDir dir;
  const auto recording = dir.path() / "frames.trlcrec";
  write_recording(recording, {{kTopic, kKeyed.type_name}}, paced_samples(0, kFrames, kSize, 0, 0));

  std::vector<Injection> injections(kRuns);
  std::atomic<int> next_run{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kRunsAtOnce; ++w) {
    workers.emplace_back([&] {
      for (int run = next_run++; run < kRuns; run = next_run++) injections[run] = inject_once(run, recording);
    });
  }
  for (auto& worker : workers) worker.join();
  run_iptables({"-F", "INPUT"});

  const std::vector<std::string> every_frame = expected_lines(kFrames, kSize);
  const std::string replay_summary = "replay: " + std::to_string(kFrames) + " frames emitted\n";
  int failed_runs = 0;
  for (int run = 0; run < kRuns; ++run) {
    const Injection& i = injections[run];
    const bool all_received = i.subscriber.status == 0 && sample_lines(i.subscriber.out) == every_frame;
    const bool replay_ok = i.replay.status == 0 && i.replay.err == replay_summary;
    failed_runs += all_received && replay_ok ? 0 : 1;
    EXPECT_TRUE(i.subscriber_ready) << "run " << run;
    EXPECT_TRUE(all_received) << "run " << run << ": the subscriber got " << sample_lines(i.subscriber.out).size()
                              << " lines\n" << i.subscriber.out << i.subscriber.err;
    EXPECT_TRUE(replay_ok) << "run " << run << (all_received ? ", though the subscriber got every frame" : "")
                           << ": replay status " << i.replay.status << "\n" << i.replay.out << i.replay.err;
  }
  EXPECT_EQ(failed_runs, 0) << "of " << kRuns << " runs";
}

}  // namespace
}  // namespace trellic_interop
