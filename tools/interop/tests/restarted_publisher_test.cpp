// The second standard stack's publisher under a fixed GUID prefix (as
// discovery-server and container set-ups fix it) writes 300 samples, ends,
// and runs again, numbering from 1, each life in a PID namespace of its own
// (so nothing but the prefix ties the two): after a clean exit, after a kill
// within its lease, and past its lease. The bridge records both lives, or
// counts what it missed. Beside them, a publisher stopped past its lease and
// continued goes on where it left, recorded whole.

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

constexpr std::uint32_t kSize = 100;
constexpr std::uint32_t kCount = 300;
constexpr const char* kPrefix = "0f0e0d0c0b0a090807060504";
constexpr const char* kLeaseMs = "2000";

// A publisher of count samples under kPrefix with kLeaseMs, in a PID
// namespace of its own when fresh_pids (killing the launcher kills it).
BackgroundProgram start_publisher(const ScratchDir& dir, const std::string& topic, const std::string& name,
                                  std::uint32_t count, const std::string& interval_ms, bool fresh_pids) {
  std::vector<std::string> argv;
  if (fresh_pids) argv = {"/usr/bin/unshare", "--pid", "--fork", "--kill-child"};
  for (const std::string arg : {second_peer().path, std::string("--prefix"), std::string(kPrefix),
                                std::string("--lease"), std::string(kLeaseMs), std::string("--interval"), interval_ms,
                                std::string("--linger"), std::string("20000"), std::string("publish"), topic,
                                std::to_string(count), std::to_string(kSize), std::string("30000")}) {
    argv.push_back(arg);
  }
  return BackgroundProgram(argv, (dir.path() / (name + ".err")).string());
}

// Waits (bounded) until the bridge has recorded at least count frames.
bool recorded(RunningBridge& bridge, std::size_t count) {
  return trellic_testing::eventually([&] { return bridge.seqs_on_file().size() >= count; }, 20s);
}

// Every frame on file is one of the lives' count samples, each life's in order
// and none twice; what is missing of the lives' samples is counted as
// dropped, and the bridge ends with status 1 exactly when something is.
void expect_lives_accounted_for(RunningBridge& bridge, std::uint32_t count, std::uint32_t lives, bool whole) {
  const auto result = bridge.finish(kSize);
  ASSERT_TRUE(result.ending.has_value()) << "the bridge did not end";
  std::uint32_t life = 1;
  for (std::size_t i = 1; i < result.seqs.size(); ++i) {
    if (result.seqs[i] <= result.seqs[i - 1]) ++life;  // the next life numbers from the start again
  }
  EXPECT_LE(life, lives) << result.out;
  const std::uint64_t missing = std::uint64_t{lives} * count - result.seqs.size();
  if (whole) EXPECT_EQ(missing, 0u) << result.out << result.err;
  EXPECT_EQ(result.dropped, missing) << result.out << result.err;
  EXPECT_EQ(result.ending->status, missing == 0 ? 0 : 1) << result.out << result.err;
}

enum class Ending { exits, killed_within_lease, killed_past_lease };

TEST(RestartedPublisher, BothLivesAreRecordedOrTheMissingCounted) {
  if (second_peer().path.empty()) GTEST_SKIP() << kSecondPeerMissing;
  struct Case {
    const char* name;
    Ending ending;
    std::chrono::milliseconds restart_after;
    bool whole;  // no frame may be missing
  };
  const Case cases[] = {
      {"after a clean exit", Ending::exits, 500ms, true},
      {"after a kill within its lease", Ending::killed_within_lease, 500ms, false},
      {"after a kill, past its lease", Ending::killed_past_lease, 3500ms, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string topic = std::string("interop/restarted_publisher/") + std::to_string(static_cast<int>(c.ending));
    ScratchDir dir;
    RunningBridge bridge(dir.path(), "restarted", topic);
    ASSERT_TRUE(bridge.recording());
    {
      auto first = start_publisher(dir, topic, "first", kCount, "0", true);
      ASSERT_TRUE(first.wait_for_line("matched", 20s)) << first.out();
      ASSERT_TRUE(recorded(bridge, kCount)) << first.out();
      if (c.ending == Ending::exits) {
        const auto ended = first.wait(20s);
        ASSERT_TRUE(ended.has_value()) << first.out();
        EXPECT_EQ(ended->status, 0) << first.out();
      } else {
        first.send(SIGKILL);
        ASSERT_TRUE(first.wait(10s).has_value());
      }
    }
    std::this_thread::sleep_for(c.restart_after);
    auto second = start_publisher(dir, topic, "second", kCount, "0", true);
    const auto ended = second.wait(30s);
    ASSERT_TRUE(ended.has_value()) << second.out();
    EXPECT_EQ(ended->status, 0) << second.out();
    if (c.whole) EXPECT_TRUE(recorded(bridge, 2 * kCount));
    expect_lives_accounted_for(bridge, kCount, 2, c.whole);
  }
}

// Stopped past its 2 s lease in the middle of its stream and continued under
// the same GUID, numbers going on: not a new life.
TEST(RestartedPublisher, AStoppedPublisherThatContinuesIsRecordedWhole) {
  if (second_peer().path.empty()) GTEST_SKIP() << kSecondPeerMissing;
  const std::string topic = "interop/restarted_publisher/stopped";
  ScratchDir dir;
  RunningBridge bridge(dir.path(), "stopped", topic);
  ASSERT_TRUE(bridge.recording());
  // 8 s at the pace: what falls due while it is stopped leaves at once after
  // it, before its participant matched the bridge's reader again (and so is
  // not owed to it), and the rest follows.
  constexpr std::uint32_t kLongCount = 800;
  auto publisher = start_publisher(dir, topic, "stopped", kLongCount, "10", false);
  ASSERT_TRUE(publisher.wait_for_line("matched", 20s)) << publisher.out();
  ASSERT_TRUE(recorded(bridge, 100)) << publisher.out();
  publisher.send(SIGSTOP);
  std::this_thread::sleep_for(3500ms);
  publisher.send(SIGCONT);
  const auto ended = publisher.wait(30s);
  ASSERT_TRUE(ended.has_value()) << publisher.out();
  EXPECT_EQ(ended->status, 0) << publisher.out();
  EXPECT_TRUE(trellic_testing::eventually(
      [&] {
        const auto seqs = bridge.seqs_on_file();
        return !seqs.empty() && seqs.back() == kLongCount;
      },
      20s));
  expect_lives_accounted_for(bridge, kLongCount, 1, false);
}

}  // namespace
}  // namespace trellic_interop
