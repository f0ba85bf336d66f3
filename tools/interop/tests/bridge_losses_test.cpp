// What the recorder bridge cannot record from the peer stacks' writers it
// must count: samples of a best-effort writer that passed while the bridge
// was stopped, samples that a reliable writer left with before it repaired
// them, and a sample whose fragments never complete while its writer stays. The bridge then ends with status 1, says that the recording
// is incomplete and counts as dropped exactly the samples missing from it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "trellic/testing/eventually.hpp"
#include "peer_process.hpp"
#include "running_bridge.hpp"

namespace trellic_interop {
namespace {

using namespace std::chrono_literals;

// The samples missing between the first and the last one recorded; the
// frames must stand in the order written, each once.
std::uint64_t holes_in_recorded_range(const std::vector<std::uint32_t>& seqs) {
  for (std::size_t i = 1; i < seqs.size(); ++i) {
    EXPECT_LT(seqs[i - 1], seqs[i]) << "frame " << i << " out of order or repeated";
  }
  if (seqs.empty()) return 0;
  return std::uint64_t{seqs.back()} - seqs.front() + 1 - seqs.size();
}

void expect_incomplete(const RunningBridge::Result& result, std::uint64_t missing) {
  ASSERT_TRUE(result.ending.has_value()) << "the bridge did not end";
  EXPECT_EQ(result.ending->status, 1) << result.out << result.err;
  EXPECT_EQ(result.dropped, missing) << result.out << result.err;
  EXPECT_THAT(result.err,
              ::testing::HasSubstr(std::to_string(missing) + " samples dropped, the recording is incomplete\n"));
}

// The first stack's best-effort writer streams 20,000 small samples a
// second; the bridge is stopped for 3 s of it, far less than 2^20 samples,
// and its socket holds only a part of what passes meanwhile. The writer goes
// on after the bridge continues, so the bridge learns of every sample it
// missed from the ones that come after.
TEST(BridgeLosses, BestEffortSamplesPassedWhileTheBridgeWasStoppedAreCounted) {
  if (!peer_available()) GTEST_SKIP() << kPeerMissing;
  constexpr std::uint32_t kSize = 8;
  constexpr std::uint32_t kCount = 160'000;  // 8 s at the pace
  const std::string topic = "interop/bridge_losses/best_effort";
  ScratchDir dir;
  PeerProcess writer(first_peer(),
                     {"--interval-us", "50", "publish", topic, std::to_string(kCount), std::to_string(kSize), "30000",
                      "best-effort"},
                     90s);
  ASSERT_TRUE(writer.wait_ready(10s));
  RunningBridge bridge(dir.path(), "best_effort", topic);
  ASSERT_TRUE(bridge.recording());
  ASSERT_TRUE(writer.wait_matched(20s));
  // After the writer's 200 ms lead-in, the bridge is stopped once it records
  // the stream (a tenth of a second of it on file).
  ASSERT_TRUE(trellic_testing::eventually([&] { return bridge.seqs_on_file().size() >= 2'000; }, 20s));
  bridge.send(SIGSTOP);
  std::this_thread::sleep_for(3s);  // how long the bridge stays stopped
  bridge.send(SIGCONT);
  const auto written = writer.finish();
  EXPECT_EQ(written.status, 0) << written.out << written.err;
  // The bridge has taken all that reached it once the last sample is on file.
  // A best-effort last sample may never come: then the wait ends at its limit
  // and the counts below must agree all the same.
  trellic_testing::eventually(
      [&] {
        const auto seqs = bridge.seqs_on_file();
        return !seqs.empty() && seqs.back() == kCount;
      },
      10s);
  const auto result = bridge.finish(kSize);

  ASSERT_FALSE(result.seqs.empty()) << result.out << result.err;
  const std::uint64_t holes = holes_in_recorded_range(result.seqs);
  std::printf("samples %u..%u recorded, %llu of them missing\n", result.seqs.front(), result.seqs.back(),
              static_cast<unsigned long long>(holes));
  EXPECT_GT(holes, 0u) << "the bridge lost nothing while stopped";
  EXPECT_LT(holes, 1u << 20);
  expect_incomplete(result, holes);
}

// The second stack's reliable writer writes samples 1..100, the first a
// second after it matched the bridge's reader (which by then knows the writer
// too, so no sample comes only by repair), and leaves 2 s after the last one,
// before its first periodic heartbeat. Samples 95..99 are dropped on input every time they
// are sent (iptables in the test's own namespace), repairs included; sample
// 100 reaches the bridge, which so knows of the hole before it and records
// 100 when the writer leaves. Repeated: how the writer's leaving meets the
// bridge's view of the hole varies.
TEST(BridgeLosses, SamplesAReliableWriterLeftWithoutRepairingAreCounted) {
  if (second_peer().path.empty()) GTEST_SKIP() << kSecondPeerMissing;
  constexpr std::uint32_t kSize = 16;
  constexpr std::uint32_t kCount = 100;
  constexpr std::uint32_t kFirstLost = 95;
  constexpr std::uint32_t kLastLost = 99;
  constexpr int kRuns = 3;
  std::vector<std::vector<std::string>> rules;
  for (std::uint32_t seq = kFirstLost; seq <= kLastLost; ++seq) rules.push_back(dropping_sample(seq, kSize));
  for (auto rule : rules) {
    rule.insert(rule.begin(), "-A");
    if (!run_iptables(rule)) GTEST_SKIP() << "iptables cannot change this namespace's rules";
  }

  ScratchDir dir;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const std::string topic = "interop/bridge_losses/reliable_" + std::to_string(run);
    PeerProcess writer(second_peer(),
                       {"--write-after", "1000", "--interval", "5", "--linger", "2000", "publish", topic, std::to_string(kCount),
                        std::to_string(kSize), "30000"},
                       60s);
    ASSERT_TRUE(writer.wait_ready(10s));
    RunningBridge bridge(dir.path(), "reliable_" + std::to_string(run), topic);
    ASSERT_TRUE(bridge.recording());
    const auto written = writer.finish();
    // Never acknowledged: the lost samples stayed lost until the writer left.
    EXPECT_THAT(written.out, ::testing::HasSubstr("not acked")) << written.err;
    // The bridge has learnt that the writer left once a progress line (one
    // every 5 s) accounts for every sample, the unrepaired ones as dropped.
    EXPECT_TRUE(bridge.accounted_for(kCount, 20s)) << "the bridge did not count the writer's unrepaired samples";
    const auto result = bridge.finish(kSize);

    for (const std::uint32_t seq : result.seqs) {
      EXPECT_TRUE(seq >= 1 && seq <= kCount && (seq < kFirstLost || seq > kLastLost)) << "sample " << seq << " recorded";
    }
    // Sample 100, held behind the hole, is recorded when the writer leaves.
    EXPECT_EQ(holes_in_recorded_range(result.seqs), kLastLost - kFirstLost + 1) << result.out << result.err;
    EXPECT_EQ(result.seqs.size(), kCount - (kLastLost - kFirstLost + 1)) << result.out << result.err;
    expect_incomplete(result, kLastLost - kFirstLost + 1);
  }
  for (auto rule : rules) {
    rule.insert(rule.begin(), "-D");
    EXPECT_TRUE(run_iptables(rule));
  }
}

// The first fragment of sample 3 of five fragmented ones never arrives (the
// rule drops it, repairs included) while the writer stays: stopped a few
// seconds later, the bridge counts that sample as dropped, records the
// samples it received behind it, and ends with status 1, where it used to
// say nothing of it.
TEST(BridgeLosses, ASampleWhoseFragmentsNeverCompleteIsCountedWhenTheBridgeStops) {
  if (second_peer().path.empty()) GTEST_SKIP() << kSecondPeerMissing;
  constexpr std::uint32_t kSize = 100'000;
  constexpr std::uint32_t kCount = 5;
  constexpr std::uint32_t kLost = 3;
  auto rule = dropping_sample(kLost, kSize, 64);
  rule.insert(rule.begin(), "-A");
  if (!run_iptables(rule)) GTEST_SKIP() << "iptables cannot change this namespace's rules";

  ScratchDir dir;
  const std::string topic = "interop/bridge_losses/never_complete";
  PeerProcess writer(second_peer(),
                     {"--write-after", "1000", "--linger", "8000", "publish", topic, std::to_string(kCount),
                      std::to_string(kSize), "30000"},
                     60s);
  ASSERT_TRUE(writer.wait_ready(10s));
  RunningBridge bridge(dir.path(), "never_complete", topic);
  ASSERT_TRUE(bridge.recording());
  EXPECT_TRUE(poll_until([&] { return bridge.seqs_on_file().size() >= kLost - 1; }, 15s))
      << "the samples before the lost one were not recorded";
  // Long enough for the wait on sample 3 to count as stalled, not in flight.
  std::this_thread::sleep_for(3s);
  const auto result = bridge.finish(kSize);
  EXPECT_EQ(result.seqs, (std::vector<std::uint32_t>{1, 2, 4, 5})) << result.out << result.err;
  expect_incomplete(result, 1);
  // The writer was still there: it ends once the bridge has left (lingering
  // at most 8 s after its last write).
  writer.finish();
  rule[0] = "-D";
  EXPECT_TRUE(run_iptables(rule));
}

}  // namespace
}  // namespace trellic_interop
