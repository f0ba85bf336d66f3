// The third standard stack as a peer. Its writer puts each fragmented
// sample's inline QoS (key hash, status info) into the sample's first
// DATA_FRAG: the recorder bridge records every such sample whole, keyed and
// keyless, with nothing refused or dropped; and trellic-replay's injection of
// large frames reaches its subscriber with every value intact.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "trellic/recorder/format.hpp"
#include "peer_process.hpp"
#include "peer_recording.hpp"
#include "running_bridge.hpp"
#include "test_recording.hpp"
#include "traffic_capture.hpp"

namespace trellic_interop {
namespace {

using namespace std::chrono_literals;
using trellic_recorder::format::EncapsulationId;

struct Case {
  const char* name;
  PeerType type;
};

constexpr Case kCases[] = {{"keyed", kKeyed}, {"keyless", kKeyless}};

std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

class ThirdPeerPublisher : public ::testing::TestWithParam<Case> {};

// 100 KiB: each sample in two datagrams at least.
TEST_P(ThirdPeerPublisher, BridgeRecordsEveryFragmentedSampleWholeWithNothingRefused) {
  if (third_peer().path.empty()) GTEST_SKIP() << kThirdPeerMissing;
  constexpr std::uint32_t kCount = 30;
  constexpr std::uint32_t kSize = 100 * 1024;
  const Case& c = GetParam();
  const std::string topic = std::string("interop/peer3/record/") + c.name;
  const auto recorded =
      record_peer(topic, c.type.type_name,
                  {"--type", c.type.option, "publish", topic, std::to_string(kCount), std::to_string(kSize), "20000"},
                  BridgeStart::kOnceThePeerIsReady, third_peer(), 30s);
  ASSERT_EQ(recorded.recording.frames.size(), kCount) << recorded.bridge.out << recorded.bridge.err;
  for (std::uint32_t seq = 1; seq <= kCount; ++seq) {
    const auto& frame = recorded.recording.frames[seq - 1];
    EXPECT_TRUE(frame.payload == sample_bytes(seq, kSize)) << "frame of sample " << seq << " holds other bytes";
    EXPECT_EQ(frame.encapsulation, (EncapsulationId{0x00, 0x01})) << "frame of sample " << seq;
  }
  EXPECT_THAT(recorded.bridge.out, ::testing::HasSubstr("samples=30 dropped=0"));
  EXPECT_THAT(recorded.bridge.err, ::testing::Not(::testing::HasSubstr("refused"))) << recorded.bridge.err;
}

INSTANTIATE_TEST_SUITE_P(Interop, ThirdPeerPublisher, ::testing::ValuesIn(kCases), case_name);

class ThirdPeerSubscriber : public ::testing::TestWithParam<Case> {};

// The peer checks every body byte of every sample ("ok") and its sequence
// number and size.
TEST_P(ThirdPeerSubscriber, ReceivesEveryInjectedMebibyteFrameWithItsValues) {
  if (third_peer().path.empty()) GTEST_SKIP() << kThirdPeerMissing;
  constexpr std::uint32_t kCount = 5;
  constexpr std::uint32_t kSize = 1024 * 1024;
  const Case& c = GetParam();
  const std::string topic = std::string("interop/peer3/inject/") + c.name;
  std::vector<std::uint8_t> recording;
  append_header(recording, {{.name = topic, .type_name = c.type.type_name}});
  for (const auto& frame : paced_samples(0, kCount, kSize, 50'000'000, 50'000'000)) append_frame(recording, frame);
  const std::string out = inject_to_peer(
      recording, {"--type", c.type.option, "subscribe", topic, std::to_string(kCount), "12000"}, third_peer());
  EXPECT_EQ(sample_lines(out), expected_lines(kCount, kSize)) << out;
}

INSTANTIATE_TEST_SUITE_P(Interop, ThirdPeerSubscriber, ::testing::ValuesIn(kCases), case_name);

// A peer that only publishes has an empty SEDP subscriptions writer, which
// answers every non-final ACKNACK with a HEARTBEAT: answered by non-final
// ACKNACKs, it kept the bridge's reader exchanging hundreds of them a second
// with it for as long as both ran. The peer publishes on a topic the bridge
// does not record, so that it stays (waiting for a reader); a second of
// traffic, taken once discovery had time to settle, holds only a few of its
// datagrams with nothing but a HEARTBEAT. A bound on a count, far from both
// the settled exchange and the endless one, not a measure of speed. The
// meeting itself is read clean on our side by the dissector.
TEST(ThirdPeerDiscovery, TheSedpExchangeWithTheBridgeSettles) {
  if (third_peer().path.empty()) GTEST_SKIP() << kThirdPeerMissing;
  if (!dissector_available()) GTEST_SKIP() << kDissectorMissing;
  constexpr std::size_t kMaxHeartbeatOnly = 40;
  ScratchDir dir;
  PeerProcess peer(third_peer(), {"--type", kKeyed.option, "publish", "interop/peer3/unread", "1", "64", "6000"}, 20s);
  ASSERT_TRUE(peer.wait_ready(5s)) << "the peer's participant did not appear";
  // Discovery and the first exchanges after it, which the dissector reads
  // clean on our side.
  const auto meeting = dir.path() / "meeting.pcapng";
  TrafficCapture meeting_capture(meeting);
  ASSERT_TRUE(meeting_capture.running()) << "the capture program did not start";
  RunningBridge bridge(dir.path(), "settles", "interop/peer3/settles");
  ASSERT_TRUE(bridge.recording());
  std::this_thread::sleep_for(1500ms);
  meeting_capture.stop();
  const auto ours = expect_ours_clean(meeting);
  EXPECT_TRUE(std::ranges::any_of(ours, [](const DissectedFrame& frame) { return frame.vendor_id == kOurVendor; }))
      << "no datagram of ours captured";
  const auto file = dir.path() / "peer3.pcapng";
  {
    TrafficCapture capture(file);
    ASSERT_TRUE(capture.running()) << "the capture program did not start";
    std::this_thread::sleep_for(1s);
  }
  bridge.send(SIGINT);
  const auto frames = dissect_rtps(file);
  ASSERT_TRUE(frames) << "the dissector could not read the capture";
  std::size_t heartbeat_only = 0;
  for (const auto& frame : *frames) {
    if (frame.vendor_id == kOurVendor) continue;
    const bool only = std::all_of(frame.submessages.begin(), frame.submessages.end(), [](const std::string& name) {
      return name == "INFO_DST" || name == "HEARTBEAT";
    });
    if (only && std::ranges::find(frame.submessages, "HEARTBEAT") != frame.submessages.end()) ++heartbeat_only;
  }
  EXPECT_LE(heartbeat_only, kMaxHeartbeatOnly) << "datagrams of the peer's with nothing but a HEARTBEAT";
  // Nobody reads its topic: it gives up waiting.
  EXPECT_THAT(peer.finish().out, ::testing::HasSubstr("no reader"));
}

}  // namespace
}  // namespace trellic_interop
