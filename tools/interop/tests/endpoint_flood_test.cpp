// trellic-replay --inject of 1,000 frames into the recorder bridge after
// another host (a network namespace joined by a veth link) announced 128,
// then 1,024, forged participants, each from an address of its own, with
// 256 publications each on the recorded topic. The bridge holds what it
// knows of remote endpoints to its bounds (per participant and in all,
// writers matched by its reader): every run records all 1,000 frames with
// status 0, or the loss is counted with status 1 by the side that knows of
// it: the bridge for what it received and refused, the replay for what it
// sent before the bridge's reader matched (the flood holds the bridge's
// discovery back). The bridge's processor time stays bounded and is
// printed.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "trellic/recorder-bridge/testing/sedp_flood.hpp"
#include "trellic/testing/run_program.hpp"
#include "peer_process.hpp"
#include "running_bridge.hpp"
#include "test_recording.hpp"

namespace trellic_interop {
namespace {

using namespace std::chrono_literals;
namespace forge = trellic_recorder_bridge::testing;

constexpr const char* kTopic = "interop/flooded";
constexpr std::uint32_t kFrames = 1'000;
constexpr std::uint32_t kSize = 16;
constexpr std::int64_t kIntervalNs = 2'000'000;  // 500 frames a second
// Far more than the bridge needs for the flood and the stream on a loaded
// machine of two cores; what it took is printed.
constexpr auto kCpuBound = 60s;

struct FloodedRun {
  RunningBridge::Result bridge;
  trellic_testing::ProgramResult replay;
  std::chrono::milliseconds bridge_cpu{};
  std::string unmet;
};

FloodedRun replay_after_flood(const forge::FloodingHost& host, const std::filesystem::path& recording, int domain,
                              std::size_t participants) {
  FloodedRun run;
  RunningBridge bridge(recording.parent_path(), "bridge-" + std::to_string(domain), kTopic, domain);
  if (!bridge.recording()) {
    run.unmet = "the bridge did not start recording";
    return run;
  }
  const auto port = forge::metatraffic_port_on(domain);
  if (!port) {
    run.unmet = "no participant learnt the bridge's metatraffic port";
    return run;
  }
  const std::size_t sent = host.send(*port, {.participants = participants,
                                             .publications_each = 256,
                                             .topic = kTopic,
                                             .type = kKeyed.type_name,
                                             .flood_id = static_cast<std::uint8_t>(domain)});
  if (sent == 0) {
    run.unmet = "the flood could not be sent";
    return run;
  }
  run.replay = trellic_testing::run_program(
      {TRELLIC_REPLAY, "replay", recording.string(), "--inject", "--inject-domain", std::to_string(domain)},
      {.timeout = 90s});
  bridge.accounted_for(kFrames, 10s);
  run.bridge_cpu = bridge.cpu_time();
  run.bridge = bridge.finish(kSize);
  return run;
}

class EndpointFlood : public ::testing::TestWithParam<std::size_t> {
 protected:
  static void SetUpTestSuite() {
    host_ = forge::FloodingHost::make();
    if (!host_) return;
    dir_ = std::make_unique<ScratchDir>();
    recording_ = dir_->path() / "frames.trlcrec";
    write_recording(recording_, {{kTopic, kKeyed.type_name}}, paced_samples(0, kFrames, kSize, 0, kIntervalNs));
  }
  static void TearDownTestSuite() {
    dir_.reset();
    host_.reset();
  }

  static inline std::unique_ptr<forge::FloodingHost> host_;
  static inline std::unique_ptr<ScratchDir> dir_;
  static inline std::filesystem::path recording_;
};

TEST_P(EndpointFlood, EveryFrameIsRecordedOrTheLossCountedAndTheBridgesTimeStaysBounded) {
  if (!host_) GTEST_SKIP() << "no second network namespace can be made here";
  const std::size_t participants = GetParam();
  const int domain = participants == 128 ? 61 : 62;
  const FloodedRun run = replay_after_flood(*host_, recording_, domain, participants);
  ASSERT_TRUE(run.unmet.empty()) << run.unmet;
  const auto& seqs = run.bridge.seqs;
  const int status = run.bridge.ending ? run.bridge.ending->status : -1;
  std::printf("%zu x 256 forged publications: %zu of %u frames, bridge status %d, bridge processor time %.1f s\n",
              participants, seqs.size(), kFrames, status, static_cast<double>(run.bridge_cpu.count()) / 1000.0);
  std::printf("bridge said:\n%s%s", run.bridge.out.c_str(), run.bridge.err.c_str());
  std::printf("replay said (status %d):\n%s", run.replay.status, run.replay.err.c_str());
  if (seqs.size() == kFrames) {
    EXPECT_EQ(status, 0) << run.bridge.out << run.bridge.err;
    EXPECT_EQ(run.replay.status, 0) << run.replay.err;
    for (std::uint32_t i = 0; i < kFrames; ++i) ASSERT_EQ(seqs[i], i + 1) << "frame " << i;
  } else {
    // A loss reported as success is the worst fault.
    EXPECT_TRUE(status == 1 || run.replay.status == 1)
        << seqs.size() << " of " << kFrames << " recorded, bridge status " << status << ", replay status "
        << run.replay.status << "\n"
        << run.bridge.out << run.bridge.err << run.replay.err;
  }
  EXPECT_LT(run.bridge_cpu, kCpuBound);
}

INSTANTIATE_TEST_SUITE_P(Participants, EndpointFlood, ::testing::Values(std::size_t{128}, std::size_t{1'024}),
                         [](const auto& info) { return std::to_string(info.param) + "x256"; });

}  // namespace
}  // namespace trellic_interop
