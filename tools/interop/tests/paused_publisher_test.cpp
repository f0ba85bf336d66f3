// The first stack's publisher stopped (SIGSTOP) past the bridge's lease and
// continued, with a subscriber of its own stack beside the bridge. Both
// participants let each other go; the publisher's learns the subscriber's
// again from its answer to its first announcement, and must learn ours as
// soon: the bridge loses no more of the stream than the publisher's own
// subscriber does, within a margin for the moments the two matches apart.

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

namespace trellic_interop {
namespace {

using namespace std::chrono_literals;
using trellic_recorder_bridge::testing::BackgroundProgram;

// 25 s past the bridge's 20 s lease, at 100 samples a second: the samples
// due while it was stopped leave at once after it, faster than any match.
TEST(FirstPeerPublisher, StoppedPastTheBridgesLeaseIsLearntAgainAsSoonAsByItsOwnSubscriber) {
  if (first_peer().path.empty()) GTEST_SKIP() << kPeerMissing;
  constexpr std::uint32_t kCount = 3'200;
  constexpr std::uint32_t kSize = 100;
  constexpr std::uint64_t kMargin = 150;
  const std::string topic = "interop/paused_publisher/rematch";
  ScratchDir dir;
  RunningBridge bridge(dir.path(), "paused", topic);
  ASSERT_TRUE(bridge.recording());
  PeerProcess subscriber(first_peer(), {"subscribe", topic, std::to_string(kCount), "80000"}, 90s);
  ASSERT_TRUE(subscriber.wait_ready(8s));
  const PeerProgram peer = first_peer();
  std::vector<std::string> command{"/usr/bin/env"};
  command.insert(command.end(), peer.env.begin(), peer.env.end());
  command.insert(command.end(), {peer.path, "--interval", "10", "publish", topic, std::to_string(kCount),
                                 std::to_string(kSize), "80000"});
  BackgroundProgram publisher(command, (dir.path() / "publisher.err").string());
  ASSERT_TRUE(trellic_testing::eventually([&] { return bridge.seqs_on_file().size() >= 200; }, 20s));
  publisher.send(SIGSTOP);
  std::this_thread::sleep_for(25s);
  publisher.send(SIGCONT);
  const auto ended = publisher.wait(60s);
  ASSERT_TRUE(ended.has_value()) << publisher.out();
  EXPECT_EQ(ended->status, 0) << publisher.out();

  const auto received = subscriber.finish();
  const std::uint64_t subscriber_lost = kCount - sample_lines(received.out).size();
  ASSERT_TRUE(trellic_testing::eventually(
      [&] {
        const auto seqs = bridge.seqs_on_file();
        return !seqs.empty() && seqs.back() == kCount;
      },
      20s));
  const auto recorded = bridge.finish(kSize);
  ASSERT_TRUE(recorded.ending.has_value()) << "the bridge did not end";
  ASSERT_FALSE(recorded.seqs.empty()) << recorded.out << recorded.err;
  // Written before its reader matched (the publisher starts at its first
  // match), a sample is not the bridge's to count.
  EXPECT_EQ(recorded.dropped, kCount - recorded.seqs.front() + 1 - recorded.seqs.size()) << recorded.out;
  const std::uint64_t bridge_lost = kCount - recorded.seqs.size();
  EXPECT_LE(bridge_lost, subscriber_lost + kMargin) << "the subscriber beside it lost " << subscriber_lost;
}

}  // namespace
}  // namespace trellic_interop
