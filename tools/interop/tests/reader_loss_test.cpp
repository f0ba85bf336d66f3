// What the recorder bridge takes from the independent peer that it could not
// before: samples of several MiB, appendable and mutable types in XCDR2, and a
// sample above the largest size, which is given up, counted and reported
// while the samples around it are recorded and the peer's writer goes on.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "trellic/recorder/format.hpp"
#include "trellic/testing/run_program.hpp"
#include "peer_process.hpp"
#include "trellic/recorder-bridge/testing/background_program.hpp"
#include "peer_recording.hpp"
#include "traffic_capture.hpp"
#include "trellic/recorder-bridge/testing/decoded_recording.hpp"

namespace trellic_interop {
namespace {

using namespace std::chrono_literals;
using trellic_recorder::format::EncapsulationId;

// The frames hold samples 1..count of size body bytes each, as the peer wrote them.
void expect_samples(const trellic_recorder_bridge::testing::DecodedRecording& recording, std::uint32_t count,
                    std::uint32_t size) {
  ASSERT_EQ(recording.frames.size(), count);
  for (std::uint32_t seq = 1; seq <= count; ++seq) {
    EXPECT_TRUE(recording.frames[seq - 1].payload == sample_bytes(seq, size))
        << "frame of sample " << seq << " holds other bytes";
  }
}

// No frame of ours in the capture is malformed or draws a warning. Returns
// how many of our frames carry an ACKNACK or a NACK_FRAG.
std::size_t expect_clean_capture(const std::filesystem::path& file) {
  std::size_t ours = 0;
  std::size_t requests = 0;
  for (const auto& frame : expect_ours_clean(file)) {
    if (frame.vendor_id != kOurVendor) continue;
    ++ours;
    const auto& names = frame.submessages;
    if (std::count(names.begin(), names.end(), "ACKNACK") + std::count(names.begin(), names.end(), "NACK_FRAG") > 0) {
      ++requests;
    }
  }
  EXPECT_GT(ours, 0u) << "no frame of ours in the capture";
  return requests;
}

struct SizeCase {
  const char* name;
  std::uint32_t count;
  std::uint32_t size;
  std::chrono::seconds duration;  // of the recording: long enough on a loaded machine
};

class BridgeRecordsLargePeerSamples : public ::testing::TestWithParam<SizeCase> {};

TEST_P(BridgeRecordsLargePeerSamples, EverySampleIntactNoneDropped) {
  if (!peer_available()) GTEST_SKIP() << kPeerMissing;
  const SizeCase& c = GetParam();
  const std::string topic = std::string("interop/large/") + c.name;
  const auto result =
      record_peer(topic, "InteropSample", {"publish", topic, std::to_string(c.count), std::to_string(c.size), "30000"},
                  BridgeStart::kOnceThePeerIsReady, first_peer(), c.duration);
  EXPECT_THAT(result.bridge.out, ::testing::HasSubstr(" dropped=0 "));
  expect_samples(result.recording, c.count, c.size);
}

INSTANTIATE_TEST_SUITE_P(Interop, BridgeRecordsLargePeerSamples,
                         ::testing::Values(SizeCase{"kib100", 5, 100 * 1024, 4s},
                                           SizeCase{"mib1", 3, 1024 * 1024, 4s},
                                           SizeCase{"mib8", 2, 8 * 1024 * 1024, 6s},
                                           // Serialized with its length fields and header: 64 MiB + 4, the largest.
                                           SizeCase{"largest", 1, 64 * 1024 * 1024 - 8, 25s}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ExtensibleCase {
  const char* option;
  const char* type_name;
  EncapsulationId encapsulation;  // little endian, as the peer writes on this machine
};

class BridgeRecordsExtensiblePeerTypes : public ::testing::TestWithParam<ExtensibleCase> {};

// Recorded from the peer with their encoding, then injected back to a peer
// subscriber of the same type, which checks every value.
TEST_P(BridgeRecordsExtensiblePeerTypes, ValuesSurviveTheRecordingAndTheInjectionBack) {
  if (!peer_available()) GTEST_SKIP() << kPeerMissing;
  const ExtensibleCase& c = GetParam();
  constexpr std::uint32_t kCount = 20;
  constexpr std::uint32_t kSize = 100;
  std::string topic = std::string("interop/extensible/") + c.option;
  std::replace(topic.begin(), topic.end(), '-', '_');  // the peer refuses '-' in topic names
  ScratchDir dir;
  const auto file = dir.path() / "extensible.trlcrec";
  trellic_testing::ProgramOptions options;
  options.timeout = 30s;
  {
    PeerProcess publisher(
        {"--type", c.option, "publish", topic, std::to_string(kCount), std::to_string(kSize), "10000"}, 15s);
    ASSERT_TRUE(publisher.wait_ready(5s));
    const auto bridge = trellic_testing::run_program(
        {TRELLIC_RECORDER_BRIDGE, "--out", file.string(), "--topic", topic + ":" + c.type_name, "--duration", "4s"},
        options);
    EXPECT_EQ(bridge.status, 0) << bridge.out << bridge.err;
    const auto published = publisher.finish();
    EXPECT_THAT(published.out, ::testing::HasSubstr("acked"));
  }
  const auto recording = trellic_recorder_bridge::testing::decode_recording(read_file(file));
  ASSERT_EQ(recording.frames.size(), kCount);
  for (std::uint32_t seq = 1; seq <= kCount; ++seq) {
    const auto& frame = recording.frames[seq - 1];
    EXPECT_EQ(frame.encapsulation, c.encapsulation) << "frame of sample " << seq;
    // Whatever the member headers, the body follows its length unchanged.
    const auto body = sample_bytes(seq, kSize);
    EXPECT_NE(std::search(frame.payload.begin(), frame.payload.end(), body.begin() + 4, body.end()),
              frame.payload.end())
        << "frame of sample " << seq << " lacks its body";
  }

  PeerProcess subscriber({"--type", c.option, "subscribe", topic, std::to_string(kCount), "12000"}, 15s);
  ASSERT_TRUE(subscriber.wait_ready(5s));
  const auto replayed = trellic_testing::run_program({TRELLIC_REPLAY, "replay", file.string(), "--inject"}, options);
  EXPECT_EQ(replayed.status, 0) << replayed.out << replayed.err;
  const auto received = subscriber.finish();
  EXPECT_EQ(received.status, 0) << received.out << received.err;
  std::vector<std::string> expected;
  for (std::uint32_t seq = 1; seq <= kCount; ++seq) {
    expected.push_back("sample " + std::to_string(seq) + " " + std::to_string(kSize) + " ok");
  }
  EXPECT_EQ(sample_lines(received.out), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Interop, BridgeRecordsExtensiblePeerTypes,
    ::testing::Values(ExtensibleCase{"appendable", "AppendableSample", {0x00, 0x09}},
                      ExtensibleCase{"appendable-keyless", "AppendableKeylessSample", {0x00, 0x09}},
                      ExtensibleCase{"mutable", "MutableSample", {0x00, 0x0B}},
                      ExtensibleCase{"mutable-keyless", "MutableKeylessSample", {0x00, 0x0B}}),
    [](const auto& info) {
      std::string name = info.param.option;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

// Sample 2 carries a 64 MiB body: with its length fields and encapsulation
// header it is 8 octets over the largest size the bridge takes by default.
TEST(BridgeGivesUpAnOversizedPeerSample, CountedAndReportedWhileTheOthersAreRecorded) {
  if (!peer_available()) GTEST_SKIP() << kPeerMissing;
  if (!dissector_available()) GTEST_SKIP() << kDissectorMissing;
  constexpr std::uint32_t kSize = 1024 * 1024;
  const std::string topic = "interop/large/oversized";
  ScratchDir dir;
  const auto file = dir.path() / "oversized.trlcrec";
  TrafficCapture capture(dir.path() / "oversized.pcapng");
  ASSERT_TRUE(capture.running()) << "the capture program did not start";
  // The peer's writer must not stall: it ends acknowledged well within its wait.
  PeerProcess peer({"--big", "2:" + std::to_string(64u * 1024 * 1024), "publish", topic, "3", std::to_string(kSize),
                    "12000"},
                   20s);
  ASSERT_TRUE(peer.wait_ready(5s));
  const auto said_path = dir.path() / "bridge.err";
  trellic_recorder_bridge::testing::BackgroundProgram bridge(
      {TRELLIC_RECORDER_BRIDGE, "--out", file.string(), "--topic", topic + ":InteropSample", "--duration", "30s"},
      said_path.string());
  const auto published = peer.finish();
  // Every sample acknowledged, the oversized one given up: the bridge holds
  // the others, and writes them when stopped.
  if (published.out.find("\nacked\n") != std::string::npos) bridge.send(SIGINT);
  const auto ending = bridge.wait(40s);
  capture.stop();
  const auto said_bytes = read_file(said_path);
  const std::string said(said_bytes.begin(), said_bytes.end());
  ASSERT_TRUE(ending.has_value()) << "the bridge did not end";
  EXPECT_EQ(ending->status, 1) << bridge.out() << said;
  EXPECT_THAT(bridge.out(), ::testing::HasSubstr("recorder-bridge done: samples=2 dropped=1 "));
  EXPECT_THAT(said, ::testing::HasSubstr("1 samples dropped, the recording is incomplete"));
  EXPECT_EQ(published.status, 0) << published.out << published.err;
  EXPECT_THAT(published.out, ::testing::HasSubstr("acked"));
  const auto recording = trellic_recorder_bridge::testing::decode_recording(read_file(file));
  ASSERT_EQ(recording.frames.size(), 2u);
  EXPECT_TRUE(recording.frames[0].payload == sample_bytes(1, kSize));
  EXPECT_TRUE(recording.frames[1].payload == sample_bytes(3, kSize));
  // Given up at once, so acknowledged a few times, not answered per fragment.
  const std::size_t requests = expect_clean_capture(dir.path() / "oversized.pcapng");
  std::printf("acknowledgements and fragment requests of the bridge: %zu\n", requests);
  EXPECT_LT(requests, 1000u);
}

// Our acknowledgements and fragment requests while 1 MiB samples arrive.
TEST(ReaderTrafficDissection, RequestsForLargeSamplesDecodeCleanly) {
  if (!peer_available()) GTEST_SKIP() << kPeerMissing;
  if (!dissector_available()) GTEST_SKIP() << kDissectorMissing;
  ScratchDir dir;
  TrafficCapture capture(dir.path() / "large.pcapng");
  ASSERT_TRUE(capture.running()) << "the capture program did not start";
  const std::string topic = "interop/large/capture";
  const auto result = record_peer(topic, "InteropSample", {"publish", topic, "2", "1048576", "10000"});
  capture.stop();
  expect_samples(result.recording, 2, 1024 * 1024);
  const std::size_t requests = expect_clean_capture(dir.path() / "large.pcapng");
  std::printf("acknowledgements and fragment requests of the bridge: %zu\n", requests);
}

}  // namespace
}  // namespace trellic_interop
