// The second standard stack as a peer: the recorder bridge records what it
// publishes and trellic-replay's injection reaches its subscribers, keyed and
// keyless, reliable and best effort, small samples and fragmented ones, with
// every value checked; a bridge started together with its publisher records
// from the first sample; and the dissector reads our side of it all clean.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "trellic/recorder/format.hpp"
#include "trellic/testing/run_program.hpp"
#include "peer_process.hpp"
#include "peer_recording.hpp"
#include "traffic_capture.hpp"

namespace trellic_interop {
namespace {

using namespace std::chrono_literals;
using trellic_recorder::format::EncapsulationId;

// Above one datagram: sent in fragments both ways.
constexpr std::uint32_t kFragmented = 100'000;
constexpr std::uint32_t kSmall = 101;

struct Case {
  const char* name;
  PeerType type;
  bool reliable;
  std::uint32_t size;
  std::uint32_t count;
};

constexpr Case kSmallCases[] = {{"keyed_reliable_small", kKeyed, true, kSmall, 50},
                                {"keyless_reliable_small", kKeyless, true, kSmall, 50},
                                {"keyed_best_effort_small", kKeyed, false, kSmall, 50},
                                {"keyless_best_effort_small", kKeyless, false, kSmall, 50}};
constexpr Case kFragmentedCases[] = {{"keyed_reliable_fragmented", kKeyed, true, kFragmented, 5},
                                     {"keyless_reliable_fragmented", kKeyless, true, kFragmented, 5},
                                     {"keyed_best_effort_fragmented", kKeyed, false, kFragmented, 5},
                                     {"keyless_best_effort_fragmented", kKeyless, false, kFragmented, 5}};

std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

std::vector<std::string> peer_args(const Case& c, std::vector<std::string> mode_args) {
  std::vector<std::string> args = {"--type", c.type.option};
  args.insert(args.end(), mode_args.begin(), mode_args.end());
  if (!c.reliable) args.push_back("best-effort");
  return args;
}

// Room in a best-effort recording after its first frame. The replay's writer
// is created at the first frame and waits up to 2 s for its match; that wait
// counts against the schedule, so frames that fall due meanwhile leave
// together. A best-effort reader gets no repairs, and the peer's socket
// receive buffer (the system default, 212,992 bytes) holds about two of the
// fragmented samples: a third sent within the same few milliseconds loses a
// fragment whenever the peer has not read the first yet.
constexpr std::int64_t kMatchWaitRoomNs = 2'500'000'000;

// Frames 1..count of the case, in the peer's pattern, as a recording, 50 ms
// apart (best effort: with room for the match after the first).
std::vector<std::uint8_t> recording_of(const std::string& topic, const Case& c) {
  trellic_recorder::format::Header header;
  header.participants = {{.name = "interop", .guid = {}}};
  header.topics = {{.name = topic, .type_name = c.type.type_name}};
  std::vector<std::uint8_t> bytes;
  header.write(bytes);
  for (std::uint32_t seq = 1; seq <= c.count; ++seq) {
    const std::int64_t room = !c.reliable && seq > 1 ? kMatchWaitRoomNs : 0;
    trellic_recorder::format::Frame{.timestamp = std::int64_t{seq} * 50'000'000 + room,
                                    .encapsulation = {0x00, 0x01},
                                    .payload = sample_bytes(seq, c.size)}
        .write(bytes);
  }
  return bytes;
}

// What the bridge recorded of the case's samples, published by the peer.
trellic_recorder_bridge::testing::DecodedRecording record_case(const std::string& topic, const Case& c) {
  return record_peer(topic, c.type.type_name,
                     peer_args(c, {"publish", topic, std::to_string(c.count), std::to_string(c.size), "10000"}),
                     BridgeStart::kOnceThePeerIsReady, second_peer())
      .recording;
}

class SecondPeerPublisher : public ::testing::TestWithParam<Case> {};

TEST_P(SecondPeerPublisher, BridgeRecordsEverySampleOnceInOrderWithItsValues) {
  if (second_peer().path.empty()) GTEST_SKIP() << kSecondPeerMissing;
  const Case& c = GetParam();
  const std::string topic = std::string("interop/peer2/record/") + c.name;
  const auto recording = record_case(topic, c);
  ASSERT_EQ(recording.frames.size(), c.count);
  for (std::uint32_t seq = 1; seq <= c.count; ++seq) {
    const auto& frame = recording.frames[seq - 1];
    EXPECT_TRUE(frame.payload == sample_bytes(seq, c.size)) << "frame of sample " << seq << " holds other bytes";
    EXPECT_EQ(frame.encapsulation, (EncapsulationId{0x00, 0x01})) << "frame of sample " << seq;
  }
}

INSTANTIATE_TEST_SUITE_P(Interop, SecondPeerPublisher, ::testing::ValuesIn(kSmallCases), case_name);
INSTANTIATE_TEST_SUITE_P(InteropFragmented, SecondPeerPublisher, ::testing::ValuesIn(kFragmentedCases), case_name);

class SecondPeerSubscriber : public ::testing::TestWithParam<Case> {};

// The peer checks every body byte of every sample ("ok") and its sequence
// number and size.
TEST_P(SecondPeerSubscriber, ReceivesEveryInjectedFrameWithItsValues) {
  if (second_peer().path.empty()) GTEST_SKIP() << kSecondPeerMissing;
  const Case& c = GetParam();
  const std::string topic = std::string("interop/peer2/inject/") + c.name;
  const std::string out = inject_to_peer(recording_of(topic, c),
                                         peer_args(c, {"subscribe", topic, std::to_string(c.count), "10000"}),
                                         second_peer());
  EXPECT_EQ(sample_lines(out), expected_lines(c.count, c.size)) << out;
}

INSTANTIATE_TEST_SUITE_P(Interop, SecondPeerSubscriber, ::testing::ValuesIn(kSmallCases), case_name);
INSTANTIATE_TEST_SUITE_P(InteropFragmented, SecondPeerSubscriber, ::testing::ValuesIn(kFragmentedCases), case_name);

// The bridge's first announcements reach the peer while it is still
// starting; answers to its later announcements must make up for that, or it
// hears of us only at our next regular beacon, after the bridge's 4 s of
// recording. (The peer asks for acknowledgements with heartbeats 3 s apart,
// so it is given longer to see its samples acknowledged.)
TEST(SecondPeerLifecycle, BridgeStartedTogetherWithItsPublisherRecordsFromItsFirstSample) {
  if (second_peer().path.empty()) GTEST_SKIP() << kSecondPeerMissing;
  constexpr std::uint32_t kCount = 50;
  const std::string topic = "interop/peer2/together";
  const auto recorded = record_peer(topic, kKeyed.type_name,
                                    {"publish", topic, std::to_string(kCount), "64", "10000"},
                                    BridgeStart::kTogetherWithThePeer, second_peer());
  ASSERT_EQ(recorded.recording.frames.size(), kCount) << recorded.bridge.out << recorded.peer.out;
  for (std::uint32_t seq = 1; seq <= kCount; ++seq) {
    EXPECT_TRUE(recorded.recording.frames[seq - 1].payload == sample_bytes(seq, 64)) << "frame of sample " << seq;
  }
}

// Fragmented recordings from the peer and injections of fragmented frames to
// it, reliable and best effort, captured: every frame decodes, ours without a
// warning.
TEST(SecondPeerDissection, RecordingAndInjectionDecodeCleanly) {
  if (second_peer().path.empty()) GTEST_SKIP() << kSecondPeerMissing;
  if (!dissector_available()) GTEST_SKIP() << kDissectorMissing;
  ScratchDir dir;
  const auto file = dir.path() / "peer2.pcapng";
  TrafficCapture capture(file);
  ASSERT_TRUE(capture.running()) << "the capture program did not start";
  for (const Case& c : {Case{"capture_reliable", kKeyed, true, kFragmented, 5},
                        Case{"capture_best_effort", kKeyless, false, kFragmented, 5}}) {
    SCOPED_TRACE(c.name);
    const std::string topic = std::string("interop/peer2/") + c.name;
    const auto recording = record_case(topic, c);
    EXPECT_EQ(recording.frames.size(), c.count);
    // Delivery of every frame is the subscriber cases' concern; under the
    // capture's load, what arrives must be intact.
    ScratchDir replay_dir;
    const auto replay_file = replay_dir.path() / "capture.trlcrec";
    const auto frames_out = recording_of(topic, c);
    std::ofstream(replay_file, std::ios::binary)
        .write(reinterpret_cast<const char*>(frames_out.data()), static_cast<std::streamsize>(frames_out.size()));
    PeerProcess peer(second_peer(), peer_args(c, {"subscribe", topic, std::to_string(c.count), "10000"}), 15s);
    EXPECT_TRUE(peer.wait_ready(5s));
    trellic_testing::ProgramOptions options;
    options.timeout = 30s;
    EXPECT_EQ(trellic_testing::run_program({TRELLIC_REPLAY, "replay", replay_file.string(), "--inject"}, options).status,
              0);
    const auto lines = sample_lines(peer.finish().out);
    EXPECT_FALSE(lines.empty()) << "the peer received nothing";
    for (const auto& line : lines) EXPECT_TRUE(line.ends_with(" ok")) << line;
  }
  capture.stop();

  std::size_t ours = 0;
  for (const auto& frame : expect_ours_clean(file)) {
    // The second stack's frames are not malformed either.
    EXPECT_FALSE(frame.malformed) << describe(frame);
    if (frame.vendor_id == kOurVendor) ++ours;
  }
  EXPECT_GT(ours, 0u) << "none of our traffic in the capture";
}

}  // namespace
}  // namespace trellic_interop
