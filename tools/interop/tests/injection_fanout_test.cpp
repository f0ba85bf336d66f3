// trellic-replay --inject to several reliable readers on one topic at once:
// two of the first stack (which share a locator), one of the second stack
// and the recorder bridge. Every peer reader gets every frame once, in order
// and intact, and the bridge's recording holds each frame exactly once. The
// test feeds the replay its recording through a pipe, so the frames under
// test go out only once every reader has met the replay.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <future>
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
constexpr const char* kLeadInTopic = "interop/fanout/lead_in";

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

// Whole frames on topic in a recording the bridge is still writing: none
// before its header is there, then those up to the first that is not whole
// yet.
std::size_t whole_frames_on(const std::filesystem::path& file, const std::string& topic) {
  const auto bytes = read_file(file);
  trellic_recorder::reader::RecordReader reader(bytes);
  const auto header = reader.parse_header();
  if (!header) return 0;
  std::size_t count = 0;
  for (auto frame = reader.next_frame_view(); frame && *frame; frame = reader.next_frame_view()) {
    const auto topic_idx = (**frame).topic_idx;
    if (topic_idx < header->topics.size() && header->topics[topic_idx].name == topic) ++count;
  }
  return count;
}

// The frame bytes of frames, one after the other.
std::vector<std::uint8_t> frame_bytes(const std::vector<PatternFrame>& frames) {
  std::vector<std::uint8_t> bytes;
  for (const PatternFrame& frame : frames) append_frame(bytes, frame);
  return bytes;
}

class InjectionToSeveralReaders : public ::testing::TestWithParam<Case> {};

TEST_P(InjectionToSeveralReaders, EveryReaderGetsEveryFrameAndTheBridgeRecordsEachOnce) {
  if (first_peer().path.empty()) GTEST_SKIP() << kPeerMissing;
  if (second_peer().path.empty()) GTEST_SKIP() << kSecondPeerMissing;
  const Case& c = GetParam();
  const std::string topic = std::string("interop/fanout/") + c.name;
  const std::vector<trellic_recorder::format::TopicEntry> topics = {{kLeadInTopic, c.type.type_name},
                                                                   {topic, c.type.type_name}};
  ScratchDir dir;

  // Every reader also reads the lead-in topic, from a reader made after its
  // reader of the topic under test (the bridge makes them in the order of
  // its --topic options), and shows when a lead-in frame came: the replay
  // knows both of its readers then.
  struct Reader {
    const char* name;
    std::filesystem::path lead_in_seen;
    std::unique_ptr<PeerProcess> process;
  };
  std::vector<Reader> readers;
  for (const auto& [name, program] : {std::pair{"the first stack's reader 1", first_peer()},
                                      std::pair{"the first stack's reader 2", first_peer()},
                                      std::pair{"the second stack's reader", second_peer()}}) {
    const auto seen = dir.path() / ("lead-in-seen-" + std::to_string(readers.size()));
    const std::vector<std::string> subscribe = {"--type", c.type.option, "--lead-in", kLeadInTopic,
                                                "--lead-in-seen", seen.string(), "subscribe", topic,
                                                std::to_string(c.count), "40000"};
    readers.push_back({name, seen, std::make_unique<PeerProcess>(program, subscribe, 50s)});
  }
  const auto captured = dir.path() / "bridge.trlcrec";
  BackgroundProgram bridge({TRELLIC_RECORDER_BRIDGE, "--out", captured.string(), "--topic",
                            topic + ":" + c.type.type_name, "--topic",
                            std::string(kLeadInTopic) + ":" + c.type.type_name, "--duration", "60s"},
                           (dir.path() / "bridge.err").string());
  for (const auto& reader : readers) ASSERT_TRUE(reader.process->wait_ready(8s)) << reader.name;
  ASSERT_TRUE(bridge.wait_for_line(kRecordingLine, 20s)) << bridge.out();

  // The replay waits for one peer and then for one matched reader per
  // writer, so a writer created at once could write its first frames before
  // every reader's participant is known to it. The replay reads the
  // recording through a pipe instead: lead-in frames first, and the frames
  // under test only once every reader has shown that it met the replay.
  const auto pipe_path = dir.path() / "fanout.pipe";
  ASSERT_EQ(::mkfifo(pipe_path.c_str(), 0600), 0);
  auto replay = std::async(std::launch::async, [&pipe_path] {
    trellic_testing::ProgramOptions options;
    options.timeout = 60s;
    return trellic_testing::run_program({TRELLIC_REPLAY, "replay", pipe_path.string(), "--inject"}, options);
  });
  const auto not_met = [&] {
    std::vector<std::string> names;
    for (const auto& reader : readers) {
      if (!std::filesystem::exists(reader.lead_in_seen)) names.emplace_back(reader.name);
    }
    if (whole_frames_on(captured, kLeadInTopic) == 0) names.emplace_back("the bridge");
    return names;
  };
  std::uint32_t lead_ins = 0;
  {
    // Closed on every way out of this block: the replay reads the end then.
    RecordingPipe pipe(pipe_path, 10s);
    ASSERT_TRUE(pipe.open()) << "the replay did not open the pipe";
    std::vector<std::uint8_t> header;
    append_header(header, topics);
    ASSERT_TRUE(pipe.write(header, 10s)) << "the replay did not read the header";
    // The lead-in writer waits for one matched reader only, so a reader
    // whose participant the replay meets later misses the first lead-in
    // frame: another one goes out each round until every reader has one.
    const auto lead_in = frame_bytes({{.topic_idx = 0, .seq = 1, .size = 0, .timestamp_ns = 0}});
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::vector<std::string> missing;
    do {
      ASSERT_TRUE(pipe.write(lead_in, 10s)) << "the replay did not read lead-in frame " << lead_ins + 1;
      ++lead_ins;
      poll_until([&] { return (missing = not_met()).empty(); }, 200ms);
    } while (!missing.empty() && std::chrono::steady_clock::now() < deadline);
    std::string names;
    for (const auto& name : missing) names += (names.empty() ? "" : ", ") + name;
    ASSERT_TRUE(missing.empty()) << "no lead-in frame reached " << names << " within 20 s";
    // Due at once: their timestamps follow the lead-in frames'.
    ASSERT_TRUE(pipe.write(frame_bytes(paced_samples(1, c.count, c.size, 1, 0)), 40s))
        << "the replay did not read the frames under test";
  }

  const auto replayed = replay.get();
  EXPECT_EQ(replayed.status, 0) << replayed.out << replayed.err;
  EXPECT_EQ(replayed.err, "replay: " + std::to_string(lead_ins + c.count) + " frames emitted\n");
  for (auto& reader : readers) {
    const auto received = reader.process->finish();
    EXPECT_EQ(received.status, 0) << reader.name << ": " << received.err;
    EXPECT_EQ(sample_lines(received.out), expected_lines(c.count, c.size)) << reader.name;
  }

  // The replay ends once the bridge has acknowledged every frame; the bridge
  // has written them all once the file holds as many.
  poll_until([&] { return whole_frames_on(captured, topic) >= c.count; }, 15s);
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
