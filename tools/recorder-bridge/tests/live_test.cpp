// trellic-recorder-bridge on a live domain, inside a network namespace of its
// own: trellic-replay --inject publishes a generated recording and the bridge
// must capture every payload, topic by topic and in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "trellic/testing/run_program.hpp"
#include "trellic/recorder-bridge/testing/background_program.hpp"
#include "trellic/recorder-bridge/testing/decoded_recording.hpp"
#include "sample_recording.hpp"

namespace {

using namespace std::chrono_literals;
using trellic_recorder::format::Frame;
using trellic_recorder::format::Header;
using trellic_recorder_bridge::testing::BackgroundProgram;
using trellic_recorder_bridge::testing::decode_recording;
using trellic_recorder_bridge::testing::SampleRecording;

constexpr char kRecordingLine[] = "recording... (Ctrl-C zum stoppen)";
// The bridge's peer wait (5 s) plus slack for a slow machine.
constexpr auto kStartLimit = 20s;

std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The payloads of each topic in order, lead-in frames left out.
std::vector<std::vector<std::vector<std::uint8_t>>> payloads_by_topic(const std::vector<Frame>& frames,
                                                                      std::size_t topics) {
  std::vector<std::vector<std::vector<std::uint8_t>>> by_topic(topics);
  for (const Frame& frame : frames) {
    const std::string_view text(reinterpret_cast<const char*>(frame.payload.data()), frame.payload.size());
    if (frame.topic_idx < topics && text != SampleRecording::kLeadIn) by_topic[frame.topic_idx].push_back(frame.payload);
  }
  return by_topic;
}

// Frames other than lead-ins in a recording being written, counted up to the
// first that is not whole yet.
std::size_t samples_in(const std::string& path) {
  const auto bytes = file_bytes(path);
  trellic_recorder::reader::RecordReader reader(bytes);
  if (!reader.parse_header()) return 0;
  std::size_t count = 0;
  for (auto frame = reader.next_frame_view(); frame && *frame; frame = reader.next_frame_view()) {
    const auto& payload = (*frame)->payload;
    if (std::string_view(reinterpret_cast<const char*>(payload.data()), payload.size()) != SampleRecording::kLeadIn) {
      ++count;
    }
  }
  return count;
}

// The closing summary line of the bridge's output.
std::string summary_of(const std::string& out) {
  const auto at = out.find("recorder-bridge done: ");
  return at == std::string::npos ? "" : out.substr(at);
}

class BridgeLive : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("bridge_live_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    const auto bytes = original.bytes();
    std::ofstream(path("original.trlcrec"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // The bridge's command line on the sample recording's topics, without a
  // duration.
  std::vector<std::string> bridge_args() const {
    std::vector<std::string> args = {BRIDGE_PATH, "--out", path("captured.trlcrec"), "--domain", "9"};
    for (const auto& topic : original.header.topics) {
      args.insert(args.end(), {"--topic", topic.name + ":" + topic.type_name});
    }
    return args;
  }

  // Publishes the sample recording; the bridge's readers exist by then, so
  // the writers match them before the first sample goes out.
  void inject() {
    const auto replay = trellic_testing::run_program(
        {REPLAY_PATH, "replay", path("original.trlcrec"), "--inject", "--inject-domain", "9", "--time-scale", "1"},
        {.timeout = 60s});
    EXPECT_EQ(replay.err, "replay: " + std::to_string(original.frames.size()) + " frames emitted\n");
    EXPECT_EQ(replay.status, 0);
  }

  const SampleRecording original = trellic_recorder_bridge::testing::sample_recording(30);

 private:
  std::filesystem::path dir_;
};

TEST_F(BridgeLive, ZeroDurationEndsAtTheFirstCheck) {
  auto args = bridge_args();
  args.insert(args.end(), {"--duration", "0"});
  const auto result = trellic_testing::run_program(args, {.timeout = 30s});
  EXPECT_NE(result.out.find(std::string(kRecordingLine) + "\nrecorder-bridge: duration reached\n"
                                   "recorder-bridge done: samples=0 dropped=0 bytes=0 elapsed="),
            std::string::npos)
      << result.out;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 0);
  // A recording of no frames: the header with the bridge and every topic.
  const auto bytes = file_bytes(path("captured.trlcrec"));
  trellic_recorder::reader::RecordReader reader(bytes);
  const auto header = reader.parse_header();
  ASSERT_TRUE(header) << header.error().message();
  EXPECT_EQ(header->participants.size(), 1u);
  EXPECT_EQ(header->topics, original.header.topics);
  const auto frame = reader.next_frame_view();
  ASSERT_TRUE(frame) << frame.error().message();
  EXPECT_FALSE(*frame);
}

// On a full disk from the start, even the recording of no frames cannot be
// written: the program says so and ends with status 1.
TEST_F(BridgeLive, ZeroDurationOnAFullDiskEndsWithStatusOne) {
  auto args = bridge_args();
  args[2] = "/dev/full";
  args.insert(args.end(), {"--duration", "0"});
  const auto result = trellic_testing::run_program(args, {.timeout = 30s});
  EXPECT_NE(result.out.find("recorder-bridge done: samples=0 dropped=0 bytes=0 elapsed="), std::string::npos)
      << result.out;
  EXPECT_EQ(result.err,
            "session error: writer: io: No space left on device\n"
            "recorder-bridge: the recording could not be written\n");
  EXPECT_EQ(result.status, 1);
}

TEST_F(BridgeLive, CapturesAnInjectedRecordingUntilSigint) {
  BackgroundProgram bridge(bridge_args(), path("bridge.err"));
  ASSERT_TRUE(bridge.wait_for_line(kRecordingLine, kStartLimit)) << bridge.out();
  inject();

  // The capture is complete once the file holds a frame per sample sent.
  const std::string captured = path("captured.trlcrec");
  const std::size_t expected = original.frames.size() - original.header.topics.size();
  const auto deadline = std::chrono::steady_clock::now() + 15s;
  while (samples_in(captured) < expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }

  bridge.send(SIGINT);
  const auto ending = bridge.wait(15s);
  ASSERT_TRUE(ending.has_value());
  EXPECT_EQ(ending->status, 0);
  EXPECT_NE(bridge.out().find("recorder-bridge: SIGINT received, draining...\nrecorder-bridge done: samples="),
            std::string::npos)
      << bridge.out();
  EXPECT_NE(summary_of(bridge.out()).find(" dropped=0 bytes="), std::string::npos) << bridge.out();

  const auto recording = decode_recording(file_bytes(captured));
  EXPECT_EQ(recording.header.topics, original.header.topics);
  EXPECT_EQ(payloads_by_topic(recording.frames, 3), payloads_by_topic(original.frames, 3));
}

TEST_F(BridgeLive, FileSizeLimitLosesSamplesButNotTheFile) {
  // One KiB holds the header and a few frames; every later write fails.
  std::vector<std::string> args = {"/bin/bash", "-c", "ulimit -f 1 && exec \"$@\"", "bridge"};
  const auto bridge_command = bridge_args();
  args.insert(args.end(), bridge_command.begin(), bridge_command.end());
  BackgroundProgram bridge(args, path("bridge.err"));
  ASSERT_TRUE(bridge.wait_for_line(kRecordingLine, kStartLimit)) << bridge.out();
  inject();

  const auto deadline = std::chrono::steady_clock::now() + 15s;
  auto errors = [&] { return file_bytes(path("bridge.err")).size(); };
  while (errors() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);

  bridge.send(SIGINT);
  const auto ending = bridge.wait(15s);
  ASSERT_TRUE(ending.has_value());
  EXPECT_EQ(ending->signal, 0);
  EXPECT_EQ(ending->status, 1);  // samples were lost
  const auto err = file_bytes(path("bridge.err"));
  EXPECT_TRUE(std::string(err.begin(), err.end()).starts_with("session error: ")) << bridge.out();
  EXPECT_EQ(summary_of(bridge.out()).find(" dropped=0 "), std::string::npos) << bridge.out();

  // Whole frames only: per topic, the payloads kept are some of those sent,
  // in the order sent (a later, smaller frame may fit where a larger did not).
  const auto recording = decode_recording(file_bytes(path("captured.trlcrec")));
  ASSERT_FALSE(recording.frames.empty());
  const auto sent = payloads_by_topic(original.frames, 3);
  const auto kept = payloads_by_topic(recording.frames, 3);
  for (std::size_t topic = 0; topic < 3; ++topic) {
    auto next_sent = sent[topic].begin();
    for (const auto& payload : kept[topic]) {
      next_sent = std::find(next_sent, sent[topic].end(), payload);
      ASSERT_NE(next_sent, sent[topic].end()) << "topic " << topic;
      ++next_sent;
    }
  }
}

}  // namespace
