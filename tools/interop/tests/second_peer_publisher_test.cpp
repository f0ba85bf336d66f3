// A peer stack's publisher stopped (SIGSTOP) past its participant's lease
// and then continued, the first stack's and the second's: the bridge's
// participant let it go, while its participant may still take the bridge as
// matched and acknowledged through and announce nothing again. The bridge
// learns the writer again and records what it is owed, each once, counting
// what it is not; the peer logs none of our traffic as malformed, and the
// dissector reads our side of it clean.

#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "trellic/recorder-bridge/testing/background_program.hpp"
#include "trellic/testing/eventually.hpp"
#include "peer_process.hpp"
#include "peer_recording.hpp"
#include "running_bridge.hpp"
#include "traffic_capture.hpp"

namespace trellic_interop {
namespace {

using namespace std::chrono_literals;
using trellic_recorder_bridge::testing::BackgroundProgram;

constexpr std::uint32_t kSize = 100;

// Every sample up to count is on file, each once and in order, but for the
// ones the publisher wrote after it continued and before it matched the
// bridge's reader again: where its participant let the bridge's go too (its
// lease ran out there as the publisher continued), it takes the reader as a
// new one, to which it owes nothing it wrote before. Those few are one run
// and counted as dropped, and the bridge ends with status 1.
void expect_recorded_but_the_unowed(RunningBridge& bridge, std::uint32_t count) {
  EXPECT_TRUE(trellic_testing::eventually(
      [&] {
        const auto seqs = bridge.seqs_on_file();
        return !seqs.empty() && seqs.back() == count;
      },
      20s));
  const auto result = bridge.finish(kSize);
  ASSERT_TRUE(result.ending.has_value()) << "the bridge did not end";
  ASSERT_FALSE(result.seqs.empty()) << result.out << result.err;
  EXPECT_EQ(result.seqs.front(), 1u);
  EXPECT_EQ(result.seqs.back(), count);
  std::size_t runs_missing = 0;
  for (std::size_t i = 1; i < result.seqs.size(); ++i) {
    EXPECT_LT(result.seqs[i - 1], result.seqs[i]) << "frame " << i << " out of order or repeated";
    if (result.seqs[i] > result.seqs[i - 1] + 1) ++runs_missing;
  }
  EXPECT_LE(runs_missing, 1u) << result.out;
  const std::uint64_t missing = count - result.seqs.size();
  EXPECT_EQ(result.dropped, missing) << result.out << result.err;
  EXPECT_EQ(result.ending->status, missing == 0 ? 0 : 1) << result.out << result.err;
}

// A publisher stopped past its participant's lease and continued. Written
// at 50 a second, the samples due while it was stopped leave at once after
// it. The bridge's participant lets the publisher's go, with its writer; the
// publisher's keeps the bridge's, takes its readers as acknowledged through
// and announces nothing to them again until they ask.
struct StoppedPublisher {
  const char* name;
  PeerProgram (*program)();
  const char* missing;
  std::vector<std::string> options;  // before "publish"
  std::uint32_t count;
  std::chrono::seconds stopped;
};

class PublisherStoppedPastItsLease : public ::testing::TestWithParam<StoppedPublisher> {};

TEST_P(PublisherStoppedPastItsLease, AndContinuedIsRecordedWhole) {
  const StoppedPublisher& c = GetParam();
  const PeerProgram program = c.program();
  if (program.path.empty()) GTEST_SKIP() << c.missing;
  const std::string topic = std::string("interop/peer_publisher/stopped/") + c.name;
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
  std::vector<std::string> command{"/usr/bin/env"};
  command.insert(command.end(), program.env.begin(), program.env.end());
  command.push_back(program.path);
  command.insert(command.end(), c.options.begin(), c.options.end());
  command.insert(command.end(), {"publish", topic, std::to_string(c.count), std::to_string(kSize), "120000"});
  BackgroundProgram publisher(command, (dir.path() / "publisher.err").string());
  ASSERT_TRUE(publisher.wait_for_line("matched", 20s));
  ASSERT_TRUE(trellic_testing::eventually([&] { return bridge.seqs_on_file().size() >= 100; }, 20s));
  publisher.send(SIGSTOP);
  std::this_thread::sleep_for(c.stopped);
  publisher.send(SIGCONT);
  const auto ended = publisher.wait(60s);
  ASSERT_TRUE(ended.has_value()) << publisher.out();
  EXPECT_EQ(ended->status, 0) << publisher.out();
  // Our discovery readers asked it for a HEARTBEAT in a form it takes.
  expect_no_complaints(publisher.out(), dir.path() / "publisher.err");
  expect_recorded_but_the_unowed(bridge, c.count);
  if (dissect) {
    capture->stop();
    expect_ours_clean(capture_file);
  }
}

// The first stack's lease is 10 s, ours 20 s: stopped 15 s, it keeps the
// bridge's participant throughout. The second's is 20 s: stopped 25 s.
INSTANTIATE_TEST_SUITE_P(
    Interop, PublisherStoppedPastItsLease,
    ::testing::Values(StoppedPublisher{"first_peer", first_peer, kPeerMissing, {"--interval", "20"}, 1'000, 15s},
                      StoppedPublisher{"second_peer", second_peer, kSecondPeerMissing,
                                       {"--write-after", "500", "--interval", "20", "--linger", "20000"}, 1'600,
                                       25s}),
    [](const ::testing::TestParamInfo<StoppedPublisher>& info) { return std::string(info.param.name); });

// The second stack's publisher streams to the first stack's subscriber while
// the bridge joins at some point of the stream (or records from before it):
// the publisher matches the bridge's reader beside the other stack's. It runs
// to its end, the other stack's subscriber gets every sample, and the bridge
// records every sample from its first on, losing none. A participant of ours
// once made this publisher abort, the first time it sent to our reader's
// unicast port alone after serving it by a default multicast locator.
struct JoiningBridge {
  const char* name;
  std::chrono::milliseconds after;  // after the peers started; negative: before
};

class BridgeJoiningAStream : public ::testing::TestWithParam<JoiningBridge> {};

TEST_P(BridgeJoiningAStream, LeavesThePeersWholeAndRecordsARunToTheLastSample) {
  if (second_peer().path.empty()) GTEST_SKIP() << kSecondPeerMissing;
  if (first_peer().path.empty()) GTEST_SKIP() << kPeerMissing;
  constexpr std::uint32_t kCount = 300;  // 3 s at the pace
  constexpr std::uint32_t kSampleSize = 1024;
  const std::string topic = std::string("interop/second_peer_publisher/joining_") + GetParam().name;
  ScratchDir dir;
  std::optional<RunningBridge> bridge;
  if (GetParam().after < 0ms) {
    bridge.emplace(dir.path(), "joining", topic);
    ASSERT_TRUE(bridge->recording());
  }
  PeerProcess subscriber(first_peer(), {"subscribe", topic, std::to_string(kCount), "20000"}, 30s);
  ASSERT_TRUE(subscriber.wait_ready(8s));
  // The first sample a second after the first match, by when the other
  // reader has matched too.
  PeerProcess publisher(second_peer(),
                        {"--interval", "10", "--write-after", "1000", "publish", topic, std::to_string(kCount),
                         std::to_string(kSampleSize), "20000"},
                        30s);
  if (GetParam().after >= 0ms) {
    std::this_thread::sleep_for(GetParam().after);
    bridge.emplace(dir.path(), "joining", topic);
    ASSERT_TRUE(bridge->recording());
  }
  const auto published = publisher.finish();
  EXPECT_EQ(published.status, 0) << published.out << published.err;
  const auto received = subscriber.finish();
  EXPECT_EQ(received.status, 0) << received.out << received.err;
  EXPECT_EQ(sample_lines(received.out), expected_lines(kCount, kSampleSize));
  ASSERT_TRUE(trellic_testing::eventually(
      [&] {
        const auto seqs = bridge->seqs_on_file();
        return !seqs.empty() && seqs.back() == kCount;
      },
      10s));
  const auto recorded = bridge->finish(kSampleSize);
  ASSERT_TRUE(recorded.ending.has_value()) << "the bridge did not end";
  ASSERT_FALSE(recorded.seqs.empty()) << recorded.out << recorded.err;
  if (GetParam().after < 0ms) EXPECT_EQ(recorded.seqs.front(), 1u);
  for (std::size_t i = 0; i < recorded.seqs.size(); ++i) {
    ASSERT_EQ(recorded.seqs[i], recorded.seqs.front() + i) << "frame " << i;
  }
  EXPECT_EQ(recorded.seqs.back(), kCount);
  EXPECT_EQ(recorded.dropped, 0u) << recorded.out;
  EXPECT_EQ(recorded.ending->status, 0) << recorded.out << recorded.err;
}

INSTANTIATE_TEST_SUITE_P(Interop, BridgeJoiningAStream,
                         ::testing::Values(JoiningBridge{"first", -1ms}, JoiningBridge{"after_300ms", 300ms},
                                           JoiningBridge{"after_1s", 1000ms}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trellic_interop
