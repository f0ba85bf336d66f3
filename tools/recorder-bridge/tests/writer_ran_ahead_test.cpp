// trellic-recorder-bridge on a live domain, inside a network namespace of its
// own, stopped (SIGSTOP) while a reliable publisher writes more than 2^20
// small samples, then continued. Its reader refuses the writer's far traffic for a
// while, then follows the writer: the recording goes on with what is written
// after the stop, the samples it jumped over are counted as dropped, and the
// bridge ends with status 1. The test reads the recording while the bridge
// writes it; how such a read takes a partial tail is tested first.
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <span>
#include <string>
#include <vector>

#include "trellic/dcps/runtime/runtime.hpp"
#include "trellic/recorder-bridge/testing/background_program.hpp"
#include "trellic/recorder-bridge/testing/decoded_recording.hpp"
#include "trellic/rtps/endpoints/reliable_reader.hpp"
#include "trellic/testing/eventually.hpp"

namespace {

using namespace std::chrono_literals;
using trellic_dcps::runtime::DcpsRuntime;
using trellic_dcps::runtime::RuntimeConfig;
using trellic_dcps::runtime::UserWriterConfig;
using trellic_recorder::format::Frame;
using trellic_recorder::format::Header;
using trellic_recorder_bridge::testing::BackgroundProgram;
using trellic_recorder_bridge::testing::decode_recording;
using trellic_recorder_bridge::testing::decode_recording_written_so_far;
using trellic_rtps::wire_types::GuidPrefix;
using Clock = std::chrono::steady_clock;

constexpr char kTopic[] = "ahead/stream";
constexpr char kType[] = "Stream";
const GuidPrefix kPublisher{{0x41, 0x48, 0x45, 0x41, 0x44, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};
// Written while the bridge is stopped: past the far reach, with room for
// what the bridge's socket still holds when it continues.
constexpr std::uint64_t kWrittenWhileStopped =
    static_cast<std::uint64_t>(trellic_rtps::reliable_reader::kFarSkip) + (1u << 16);

// 16 octets: the sample's index, then a fixed pattern.
std::vector<std::uint8_t> payload_of(std::uint64_t index) {
  std::vector<std::uint8_t> payload(16, 0xA5);
  for (int i = 0; i < 8; ++i) payload[i] = static_cast<std::uint8_t>(index >> (8 * i));
  return payload;
}

std::uint64_t index_of(const std::vector<std::uint8_t>& payload) {
  std::uint64_t index = 0;
  for (int i = 0; i < 8 && i < static_cast<int>(payload.size()); ++i) {
    index |= std::uint64_t{payload[i]} << (8 * i);
  }
  return index;
}

std::vector<std::uint8_t> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The highest sample index recorded so far; none before the first frame.
std::optional<std::uint64_t> highest_recorded(const std::string& path) {
  const auto recording = decode_recording_written_so_far(file_bytes(path));
  std::optional<std::uint64_t> highest;
  for (const auto& frame : recording.frames) highest = std::max(highest.value_or(0), index_of(frame.payload));
  return highest;
}

// A recording as a bridge writes it: the header, then three frames, with
// where each of them ends.
struct WrittenRecording {
  Header header{.participants = {}, .topics = {{.name = kTopic, .type_name = kType}}, .time_base = 7};
  std::vector<Frame> frames{{.timestamp = 1, .payload = payload_of(0)},
                            {.timestamp = 2, .payload = {}},
                            {.timestamp = 3, .payload = payload_of(2)}};
  std::vector<std::uint8_t> bytes;
  std::size_t header_end = 0;
  std::vector<std::size_t> frame_ends;

  WrittenRecording() {
    header.write(bytes);
    header_end = bytes.size();
    for (const auto& frame : frames) {
      frame.write(bytes);
      frame_ends.push_back(bytes.size());
    }
  }
};

// How many test failures `decode` reports, kept from the test's own result.
template <typename Decode>
int failures_of(Decode&& decode) {
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    decode();
  }
  return failures.size();
}

TEST(RecordingWrittenSoFar, EveryPrefixDecodesToTheWholeRecordsInIt) {
  const WrittenRecording written;
  for (std::size_t length = 0; length <= written.bytes.size(); ++length) {
    SCOPED_TRACE(length);
    const auto prefix = std::span(written.bytes).first(length);
    const auto decoded = decode_recording_written_so_far(prefix);
    EXPECT_EQ(decoded.header, length < written.header_end ? Header{} : written.header);
    const auto whole = std::ranges::upper_bound(written.frame_ends, length) - written.frame_ends.begin();
    EXPECT_EQ(decoded.frames, std::vector<Frame>(written.frames.begin(), written.frames.begin() + whole));
    // A finished recording has no partial tail.
    const bool complete = length == written.header_end || std::ranges::binary_search(written.frame_ends, length);
    EXPECT_EQ(failures_of([&] { decode_recording(prefix); }), complete ? 0 : 1);
  }
}

TEST(RecordingWrittenSoFar, DamageFailsTheTestAsInAFinishedRecording) {
  const WrittenRecording written;
  struct Damage {
    const char* what;
    std::size_t offset;  // of the byte overwritten with 0
  };
  for (const Damage& damage : {Damage{"file magic", 0}, Damage{"the second frame's magic", written.frame_ends[0]},
                               Damage{"the last frame's magic", written.frame_ends[1]}}) {
    SCOPED_TRACE(damage.what);
    auto bytes = written.bytes;
    bytes[damage.offset] = 0;
    EXPECT_EQ(failures_of([&] { decode_recording_written_so_far(bytes); }), 1);
    EXPECT_EQ(failures_of([&] { decode_recording(bytes); }), 1);
  }
}

TEST(BridgeWriterRanAhead, IsFollowedAndTheJumpCountedAsDropped) {
  const auto dir = std::filesystem::temp_directory_path() / ("bridge_ahead_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string out = (dir / "stream.trlcrec").string();
  const std::string err = (dir / "bridge.err").string();
  BackgroundProgram bridge({BRIDGE_PATH, "--out", out, "--topic", std::string(kTopic) + ":" + kType}, err);

  // The stopped bridge, when it continues, must not take the publisher for
  // gone.
  RuntimeConfig publisher_config;
  publisher_config.lease_duration = {120, 0};
  auto started = DcpsRuntime::start(0, kPublisher, publisher_config);
  ASSERT_TRUE(started.has_value());
  std::shared_ptr<DcpsRuntime> publisher = *started;
  UserWriterConfig config{.topic_name = kTopic, .type_name = kType};
  auto writer = publisher->register_user_writer(config);
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE(bridge.wait_for_line("recording... (Ctrl-C zum stoppen)", 20s));
  ASSERT_TRUE(trellic_testing::eventually([&] { return publisher->user_writer_matched_count(*writer) == 1; }, 5000ms));

  std::uint64_t next = 0;
  ASSERT_TRUE(publisher->write_user_sample(*writer, payload_of(next++)).has_value());
  ASSERT_TRUE(trellic_testing::eventually([&] { return highest_recorded(out).has_value(); }, 5000ms));

  bridge.send(SIGSTOP);
  const auto stopped_at = Clock::now();
  // A stopped reader stops acknowledging; the writer waits for it a while,
  // then counts it silent and goes on without it, keeping its last samples.
  const std::uint64_t first_while_stopped = next;
  const auto write_deadline = stopped_at + 30s;
  while (next < first_while_stopped + kWrittenWhileStopped && Clock::now() < write_deadline) {
    if (publisher->write_user_sample(*writer, payload_of(next)).has_value()) ++next;
  }
  const std::uint64_t written = next - first_while_stopped;
  const auto stopped_for = Clock::now() - stopped_at;
  bridge.send(SIGCONT);
  std::printf("%llu samples written in %.1f s while the bridge was stopped\n", static_cast<unsigned long long>(written), std::chrono::duration<double>(stopped_for).count());
  ASSERT_EQ(written, kWrittenWhileStopped);

  // The writer goes on at a modest pace until the bridge records what it
  // writes now: it has followed the writer.
  const std::uint64_t first_after = next;
  const auto follow_deadline = Clock::now() + 20s;
  bool followed = false;
  while (!followed && Clock::now() < follow_deadline) {
    (void)publisher->write_user_sample(*writer, payload_of(next++));
    followed = trellic_testing::eventually([&] { return highest_recorded(out).value_or(0) >= first_after; }, 20ms);
  }
  bridge.send(SIGINT);
  const auto ending = bridge.wait(20s);
  publisher->shutdown();
  ASSERT_TRUE(followed) << bridge.out();
  ASSERT_TRUE(ending.has_value());
  EXPECT_EQ(ending->status, 1) << bridge.out();
  std::smatch counts;
  const std::string said = bridge.out();
  ASSERT_TRUE(
      std::regex_search(said, counts, std::regex("recorder-bridge done: samples=(\\d+) dropped=(\\d+) ")))
      << said;
  // A jump was taken, and every sample written up to the end of the stop is
  // either recorded or counted as dropped (the bridge recorded one written
  // after it, and delivers in order): how much it still took from its socket
  // and by repair before it jumped varies from run to run.
  const std::uint64_t recorded = std::stoull(counts[1].str());
  const std::uint64_t dropped = std::stoull(counts[2].str());
  EXPECT_GT(dropped, 0u) << said;
  EXPECT_GE(recorded + dropped, first_after) << said << "of the first " << first_after << " written";
  const auto err_bytes = file_bytes(err);
  const std::string complained(err_bytes.begin(), err_bytes.end());
  EXPECT_NE(complained.find("samples dropped, the recording is incomplete"), std::string::npos) << complained;
  EXPECT_EQ(complained.find("(no sample lost)"), std::string::npos) << complained;
  std::filesystem::remove_all(dir);
}

}  // namespace
