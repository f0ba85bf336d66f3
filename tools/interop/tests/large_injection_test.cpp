// trellic-replay --inject of large frames (up to 64 MiB) to a reliable reader of the
// independent peer: every frame arrives once, in order and intact, the
// replay ends only once the peer acknowledged them, and the dissector finds
// nothing wrong with our datagrams (fragments and the submessages after
// them aligned).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "trellic/recorder/format.hpp"
#include "trellic/testing/run_program.hpp"
#include "peer_process.hpp"
#include "traffic_capture.hpp"

namespace trellic_interop {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTypeName = "InteropSample";
// Three frames per run; the peer subscribes for exactly this count and the replay's summary must
// report the same number.
constexpr std::uint32_t kFrames = 3;

struct FrameSize {
  const char* name;
  std::uint32_t body;  // octets of the sample's body
};

// kFrames frames of one topic, 100 ms apart.
std::vector<std::uint8_t> recording_of(const std::string& topic, std::uint32_t body) {
  trellic_recorder::format::Header header;
  header.participants = {{.name = "interop", .guid = {}}};
  header.topics = {{.name = topic, .type_name = kTypeName}};
  std::vector<std::uint8_t> bytes;
  header.write(bytes);
  for (std::uint32_t seq = 1; seq <= kFrames; ++seq) {
    // Frame seq is stamped at seq × 100 ms, so frames 1 to 3 carry 100, 200 and 300 ms.
    const trellic_recorder::format::Frame frame{.timestamp = std::int64_t{seq} * 100'000'000,
                                                .payload = sample_bytes(seq, body)};
    frame.write(bytes);
  }
  return bytes;
}

class PeerReadsLargeInjectedFrames : public ::testing::TestWithParam<FrameSize> {};

TEST_P(PeerReadsLargeInjectedFrames, EveryFrameIntactAndEveryDatagramClean) {
  if (!peer_available()) GTEST_SKIP() << kPeerMissing;
  const auto& size = GetParam();
  const std::string topic = std::string("interop/inject/") + size.name;
  ScratchDir dir;
  const auto file = dir.path() / "large.trlcrec";
  {
    const auto bytes = recording_of(topic, size.body);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  const auto capture_file = dir.path() / "large.pcapng";
  // Without a dissector the test still checks delivery but skips the datagram checks.
  const bool dissect = dissector_available();
  std::optional<TrafficCapture> capture;
  if (dissect) {
    // Started before the peer and the replay, so the capture holds the whole exchange.
    capture.emplace(capture_file);
    ASSERT_TRUE(capture->running()) << "the capture program did not start";
  }

  PeerProcess peer({"subscribe", topic, std::to_string(kFrames), "40000"}, 50s);
  // The subscriber must exist before the replay starts.
  ASSERT_TRUE(peer.wait_ready(5s));
  trellic_testing::ProgramOptions options;
  options.timeout = 45s;
  const auto replayed = trellic_testing::run_program({TRELLIC_REPLAY, "replay", file.string(), "--inject"}, options);
  EXPECT_EQ(replayed.status, 0) << replayed.out << replayed.err;
  // The whole stderr must be just this summary, for example "replay: 3 frames emitted\n".
  EXPECT_EQ(replayed.err, "replay: " + std::to_string(kFrames) + " frames emitted\n");
  const auto received = peer.finish();
  std::vector<std::string> expected;
  for (std::uint32_t seq = 1; seq <= kFrames; ++seq) {
    // For the 70kb case, frame 1 is expected as "sample 1 70000 ok".
    expected.push_back("sample " + std::to_string(seq) + " " + std::to_string(size.body) + " ok");
  }
  EXPECT_EQ(sample_lines(received.out), expected) << received.err;

  if (!dissect) return;
  // Stopped before the file is read, so every captured datagram is in it.
  capture->stop();
  std::size_t fragments = 0;
  for (const auto& frame : expect_ours_clean(capture_file)) {
    // Only our datagrams count; fragments the peer sends say nothing of how we fragment.
    if (frame.vendor_id != kOurVendor) continue;
    // Even the smallest body, 70,000 octets, is larger than one UDP datagram can carry, so every
    // case must produce DATA_FRAG submessages.
    fragments += static_cast<std::size_t>(std::count(frame.submessages.begin(), frame.submessages.end(), "DATA_FRAG"));
  }
  EXPECT_GT(fragments, 0u) << "no fragment of ours in the capture";
}

INSTANTIATE_TEST_SUITE_P(Interop, PeerReadsLargeInjectedFrames,
                         ::testing::Values(FrameSize{"70kb", 70'000}, FrameSize{"1mib", 1u << 20},
                                           FrameSize{"8mib", 8u << 20}, FrameSize{"64mib", 64u << 20}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trellic_interop
