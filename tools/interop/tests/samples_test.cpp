// Samples between our participants and the independent peer: the recorder
// bridge records what the peer publishes, and what our writer and
// trellic-replay's injection publish reaches the peer's reader.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "trellic/recorder/format.hpp"
#include "trellic/trellic-c/handles.hpp"
#include "trellic/testing/run_program.hpp"
#include "peer_process.hpp"
#include "peer_recording.hpp"

namespace trellic_interop {
namespace {

using namespace std::chrono_literals;

constexpr const char* kTypeName = "InteropSample";

// Sizes are body bytes; the large ones travel in fragments on either side.
struct SampleCase {
  const char* name;
  std::uint32_t count;
  std::uint32_t size;
};

std::string case_name(const ::testing::TestParamInfo<SampleCase>& info) { return info.param.name; }

std::string sample_line(std::uint32_t seq, std::uint32_t size) {
  return "sample " + std::to_string(seq) + " " + std::to_string(size) + " ok";
}

class BridgeRecordsPeerSamples : public ::testing::TestWithParam<SampleCase> {};

TEST_P(BridgeRecordsPeerSamples, EverySampleOnceInOrderWithItsPayload) {
  if (!peer_available()) GTEST_SKIP() << kPeerMissing;
  const auto& sample = GetParam();
  const std::string topic = std::string("interop/record/") + sample.name;
  const auto recorded = record_peer(
      topic, kTypeName, {"publish", topic, std::to_string(sample.count), std::to_string(sample.size), "10000"});
  const auto& recording = recorded.recording;
  ASSERT_EQ(recording.frames.size(), sample.count) << recorded.bridge.out;
  for (std::uint32_t seq = 1; seq <= sample.count; ++seq) {
    const auto& payload = recording.frames[seq - 1].payload;
    const auto expected = sample_bytes(seq, sample.size);
    ASSERT_EQ(payload.size(), expected.size()) << "frame of sample " << seq;
    EXPECT_TRUE(payload == expected) << "frame of sample " << seq << " holds other bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Interop, BridgeRecordsPeerSamples,
                         ::testing::Values(SampleCase{"small", 200, 100}, SampleCase{"odd_size", 20, 101},
                                           SampleCase{"fragmented", 20, 5000}),
                         case_name);

// Our writer keeps its last 32 samples for repairs, so a case writes no more.
class PeerReadsOurWriter : public ::testing::TestWithParam<SampleCase> {};

TEST_P(PeerReadsOurWriter, EverySampleOnceInOrderWithItsBytes) {
  if (!peer_available()) GTEST_SKIP() << kPeerMissing;
  const auto& sample = GetParam();
  const std::string topic = std::string("interop/write/") + sample.name;
  PeerProcess peer({"subscribe", topic, std::to_string(sample.count), "8000"}, 12s);
  ASSERT_TRUE(peer.wait_ready(5s));
  std::unique_ptr<trellic::TrellicRuntime> ours(trellic_runtime_create(0));
  ASSERT_TRUE(ours);
  std::unique_ptr<trellic::TrellicWriter> writer(trellic_writer_create(ours.get(), topic.c_str(), kTypeName, 1));
  ASSERT_TRUE(writer);
  ASSERT_EQ(trellic_writer_wait_for_matched(writer.get(), 1, 5000), 0);
  ASSERT_TRUE(peer.wait_matched(5s));

  for (std::uint32_t seq = 1; seq <= sample.count; ++seq) {
    const auto bytes = sample_bytes(seq, sample.size);
    ASSERT_EQ(trellic_writer_write(writer.get(), bytes.data(), bytes.size()), 0);
  }
  const auto received = peer.finish();
  EXPECT_EQ(received.status, 0) << received.out << received.err;
  std::vector<std::string> expected;
  for (std::uint32_t seq = 1; seq <= sample.count; ++seq) expected.push_back(sample_line(seq, sample.size));
  EXPECT_EQ(sample_lines(received.out), expected);
}

INSTANTIATE_TEST_SUITE_P(Interop, PeerReadsOurWriter,
                         ::testing::Values(SampleCase{"small", 30, 100}, SampleCase{"odd_size", 10, 101},
                                           SampleCase{"fragmented", 8, 5000}),
                         case_name);

constexpr std::int64_t kFrameSpacingNanos = 100'000'000;

// A recording of count samples of one topic, one every 100 ms.
std::vector<std::uint8_t> recording_of(const std::string& topic, const SampleCase& sample) {
  trellic_recorder::format::Header header;
  header.participants = {{.name = "interop", .guid = {}}};
  header.topics = {{.name = topic, .type_name = kTypeName}};
  std::vector<std::uint8_t> bytes;
  header.write(bytes);
  for (std::uint32_t seq = 1; seq <= sample.count; ++seq) {
    const trellic_recorder::format::Frame frame{.timestamp = std::int64_t{seq} * kFrameSpacingNanos,
                                                .payload = sample_bytes(seq, sample.size)};
    frame.write(bytes);
  }
  return bytes;
}

// The replay writes a topic's first frame as soon as its best-effort writer
// has matched the peer's reader, which is before the peer has matched the
// writer: the peer may drop that frame and, on a slow machine, a few more.
// Every frame from the sixth on (half a second later) must arrive.
class PeerReadsReplayInjection : public ::testing::TestWithParam<SampleCase> {};

TEST_P(PeerReadsReplayInjection, EveryFrameWithItsBytesOnceThePeerKnowsTheWriter) {
  if (!peer_available()) GTEST_SKIP() << kPeerMissing;
  const auto& sample = GetParam();
  const std::string topic = std::string("interop/replay/") + sample.name;
  ScratchDir dir;
  const auto file = dir.path() / "replay.trlcrec";
  {
    const auto bytes = recording_of(topic, sample);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  // The replay's writers are best effort, so the peer's reader must be too.
  PeerProcess peer({"subscribe", topic, std::to_string(sample.count), "8000", "best-effort"}, 12s);
  ASSERT_TRUE(peer.wait_ready(5s));

  trellic_testing::ProgramOptions options;
  options.timeout = 30s;
  const auto replayed = trellic_testing::run_program({TRELLIC_REPLAY, "replay", file.string(), "--inject"}, options);
  EXPECT_EQ(replayed.status, 0) << replayed.out << replayed.err;
  const auto received = peer.finish();
  const auto lines = sample_lines(received.out);
  std::vector<std::string> expected;
  for (std::uint32_t seq = 1; seq <= sample.count; ++seq) {
    const auto line = sample_line(seq, sample.size);
    if (seq >= 6 || std::find(lines.begin(), lines.end(), line) != lines.end()) expected.push_back(line);
  }
  EXPECT_EQ(lines, expected) << received.out << received.err;
}

INSTANTIATE_TEST_SUITE_P(Interop, PeerReadsReplayInjection,
                         ::testing::Values(SampleCase{"small", 20, 101}, SampleCase{"fragmented", 10, 5000}),
                         case_name);

}  // namespace
}  // namespace trellic_interop
