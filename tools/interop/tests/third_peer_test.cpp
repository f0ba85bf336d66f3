// The third standard stack as a peer. Its writer puts each fragmented
// sample's inline QoS (key hash, status info) into the sample's first
// DATA_FRAG: the recorder bridge records every such sample whole, keyed and
// keyless, with nothing refused or dropped; and trellic-replay's injection of
// large frames reaches its subscriber with every value intact.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trellic/recorder/format.hpp"
#include "peer_process.hpp"
#include "peer_recording.hpp"
#include "test_recording.hpp"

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
                  BridgeStart::kOnceThePeerIsReady, third_peer(), 8s);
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

}  // namespace
}  // namespace trellic_interop
