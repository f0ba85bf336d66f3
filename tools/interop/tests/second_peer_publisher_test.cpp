// The second standard stack's publisher stopped (SIGSTOP) past its
// participant's lease and then continued: the bridge's participant let it go,
// while its participant still takes the bridge as matched and acknowledged
// through and announces nothing again. The bridge records every sample all
// the same, each once, and the dissector reads our side of it clean.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "trellic/recorder-bridge/testing/background_program.hpp"
#include "trellic/testing/eventually.hpp"
#include "peer_process.hpp"
#include "running_bridge.hpp"
#include "traffic_capture.hpp"

namespace trellic_interop {
namespace {

using namespace std::chrono_literals;
using trellic_recorder_bridge::testing::BackgroundProgram;

constexpr std::uint32_t kSize = 100;

std::vector<std::uint32_t> one_to(std::uint32_t count) {
  std::vector<std::uint32_t> seqs;
  for (std::uint32_t seq = 1; seq <= count; ++seq) seqs.push_back(seq);
  return seqs;
}

void expect_recorded_whole(RunningBridge& bridge, std::uint32_t count) {
  EXPECT_TRUE(trellic_testing::eventually(
      [&] {
        const auto seqs = bridge.seqs_on_file();
        return !seqs.empty() && seqs.back() == count;
      },
      20s));
  const auto result = bridge.finish(kSize);
  ASSERT_TRUE(result.ending.has_value()) << "the bridge did not end";
  EXPECT_EQ(result.ending->status, 0) << result.out << result.err;
  EXPECT_EQ(result.dropped, 0u) << result.out;
  EXPECT_EQ(result.seqs, one_to(count)) << result.out << result.err;
}

// 25 s past a 20 s lease: the bridge's participant lets the publisher's go,
// with its writer; the publisher's keeps the bridge's. Written at 50 a
// second, the samples due while it was stopped leave at once after it.
TEST(SecondPeerPublisher, StoppedPastItsLeaseAndContinuedIsRecordedWhole) {
  if (second_peer().path.empty()) GTEST_SKIP() << kSecondPeerMissing;
  constexpr std::uint32_t kCount = 1'600;  // 32 s at the pace
  const std::string topic = "interop/second_peer_publisher/stopped";
  ScratchDir dir;
  const bool dissect = dissector_available();
  const auto capture_file = dir.path() / "stopped.pcapng";
  std::optional<TrafficCapture> capture;
  if (dissect) {
    capture.emplace(capture_file);
    ASSERT_TRUE(capture->running());
  }
  RunningBridge bridge(dir.path(), "stopped", topic);
  ASSERT_TRUE(bridge.recording());
  BackgroundProgram publisher({second_peer().path, "--write-after", "500", "--interval", "20", "--linger", "20000",
                               "publish", topic, std::to_string(kCount), std::to_string(kSize), "120000"},
                              (dir.path() / "publisher.err").string());
  ASSERT_TRUE(publisher.wait_for_line("matched", 20s));
  ASSERT_TRUE(trellic_testing::eventually([&] { return bridge.seqs_on_file().size() >= 100; }, 20s));
  publisher.send(SIGSTOP);
  std::this_thread::sleep_for(25s);
  publisher.send(SIGCONT);
  const auto ended = publisher.wait(60s);
  ASSERT_TRUE(ended.has_value()) << publisher.out();
  EXPECT_EQ(ended->status, 0) << publisher.out();
  expect_recorded_whole(bridge, kCount);
  if (dissect) {
    capture->stop();
    expect_ours_clean(capture_file);
  }
}

}  // namespace
}  // namespace trellic_interop
