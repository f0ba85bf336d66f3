// trellic-replay --inject to several reliable readers on one topic at once:
// two of the first stack (which share a locator), one of the second stack
// and the recorder bridge. Every peer reader gets every frame once, in order
// and intact, and the bridge's recording holds each frame exactly once.

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "trellic/recorder-bridge/testing/background_program.hpp"
#include "trellic/recorder-bridge/testing/decoded_recording.hpp"
#include "trellic/recorder/reader.hpp"
#include "trellic/testing/run_program.hpp"
#include "peer_process.hpp"
#include "peer_recording.hpp"
#include "test_recording.hpp"

namespace trellic_interop {
namespace {

using namespace std::chrono_literals;
using trellic_recorder_bridge::testing::BackgroundProgram;

constexpr const char* kRecordingLine = "recording... (Ctrl-C zum stoppen)";
constexpr const char* kLeadInTopic = "interop/fanout/lead-in";
constexpr std::int64_t kLeadInNs = 1'500'000'000;

struct Case {
  const char* name;
  PeerType type;
  std::uint32_t size;
  std::uint32_t count;
};

constexpr Case kCases[] = {{"keyed_1kb", kKeyed, 1'024, 500},
                           {"keyed_200kb", kKeyed, 200'000, 50},
                           {"keyless_1kb", kKeyless, 1'024, 500},
                           {"keyless_200kb", kKeyless, 200'000, 50}};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Whole frames in a recording the bridge is still writing: none before its
// header is there, then those up to the first that is not whole yet.
std::size_t whole_frames_in(const std::filesystem::path& file) {
  const auto bytes = read_file(file);
  trellic_recorder::reader::RecordReader reader(bytes);
  if (!reader.parse_header()) return 0;
  std::size_t count = 0;
  for (auto frame = reader.next_frame_view(); frame && *frame; frame = reader.next_frame_view()) ++count;
  return count;
}

class InjectionToSeveralReaders : public ::testing::TestWithParam<Case> {};

TEST_P(InjectionToSeveralReaders, EveryReaderGetsEveryFrameAndTheBridgeRecordsEachOnce) {
  if (first_peer().path.empty()) GTEST_SKIP() << kPeerMissing;
  if (second_peer().path.empty()) GTEST_SKIP() << kSecondPeerMissing;
  const Case& c = GetParam();
  const std::string topic = std::string("interop/fanout/") + c.name;
  ScratchDir dir;
  // The replay waits for one peer and then for one matched reader per
  // writer, so a writer created at once could write its first frames before
  // every reader's participant is known to it. A lead-in frame on a topic
  // only the bridge reads goes first, and the frames under test are due
  // 1.5 s after it, by when every participant has met every other.
  const auto replay_file = dir.path() / "fanout.trlcrec";
  std::vector<PatternFrame> frames = {{.topic_idx = 0, .seq = 1, .size = 0, .timestamp_ns = 0}};
  for (const auto& frame : paced_samples(1, c.count, c.size, kLeadInNs, 0)) frames.push_back(frame);
  write_recording(replay_file, {{kLeadInTopic, c.type.type_name}, {topic, c.type.type_name}}, frames);

  const std::vector<std::string> subscribe = {"--type", c.type.option, "subscribe", topic, std::to_string(c.count), "40000"};
  std::vector<std::unique_ptr<PeerProcess>> readers;
  for (const PeerProgram& program : {first_peer(), first_peer(), second_peer()}) {
    readers.push_back(std::make_unique<PeerProcess>(program, subscribe, 50s));
  }
  const auto captured = dir.path() / "bridge.trlcrec";
  BackgroundProgram bridge({TRELLIC_RECORDER_BRIDGE, "--out", captured.string(), "--topic",
                            topic + ":" + c.type.type_name, "--topic",
                            std::string(kLeadInTopic) + ":" + c.type.type_name, "--duration", "60s"},
                           (dir.path() / "bridge.err").string());
  for (const auto& reader : readers) ASSERT_TRUE(reader->wait_ready(8s));
  ASSERT_TRUE(bridge.wait_for_line(kRecordingLine, 20s)) << bridge.out();

  trellic_testing::ProgramOptions options;
  options.timeout = 45s;
  const auto replayed =
      trellic_testing::run_program({TRELLIC_REPLAY, "replay", replay_file.string(), "--inject"}, options);
  EXPECT_EQ(replayed.status, 0) << replayed.out << replayed.err;
  EXPECT_EQ(replayed.err, "replay: " + std::to_string(c.count + 1) + " frames emitted\n");
  for (std::size_t r = 0; r < readers.size(); ++r) {
    const auto received = readers[r]->finish();
    EXPECT_EQ(received.status, 0) << "reader " << r << ": " << received.err;
    EXPECT_EQ(sample_lines(received.out), expected_lines(c.count, c.size)) << "reader " << r;
  }

  // The replay ends once the bridge has acknowledged every frame; the bridge
  // has written them all once the file holds as many.
  poll_until([&] { return whole_frames_in(captured) >= c.count + 1; }, 15s);
  bridge.send(SIGINT);
  const auto ending = bridge.wait(15s);
  ASSERT_TRUE(ending.has_value()) << "the bridge did not end after SIGINT";
  EXPECT_EQ(ending->status, 0) << bridge.out();
  const auto recording = trellic_recorder_bridge::testing::decode_recording(read_file(captured));
  std::vector<const trellic_recorder::format::Frame*> recorded;
  for (const auto& frame : recording.frames) {
    if (frame.topic_idx < recording.header.topics.size() && recording.header.topics[frame.topic_idx].name == topic) {
      recorded.push_back(&frame);
    }
  }
  ASSERT_EQ(recorded.size(), c.count) << bridge.out();
  for (std::uint32_t seq = 1; seq <= c.count; ++seq) {
    EXPECT_TRUE(recorded[seq - 1]->payload == sample_bytes(seq, c.size)) << "frame " << seq;
  }
}

INSTANTIATE_TEST_SUITE_P(Interop, InjectionToSeveralReaders, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace trellic_interop
