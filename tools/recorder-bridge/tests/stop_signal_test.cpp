// trellic-recorder-bridge on a live domain, inside a network namespace of its
// own, ended by a stop signal: SIGTERM (what kill, timeout and service
// managers send) ends it as Ctrl-C does, and so does a burst of both, the
// later ones landing while it stops and drains. Under a steady stream from a
// reliable writer it drains once, closes the file and prints its summary, and
// the file holds every sample the summary counts; a later signal of a burst
// that lands once the drain runs may cut it short, and then what was left is
// counted as dropped and said. Stopped before any sample, it leaves a
// recording that holds the header.
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "trellic/dcps/runtime/runtime.hpp"
#include "trellic/foundation/endian.hpp"
#include "trellic/recorder-bridge/testing/background_program.hpp"
#include "trellic/recorder-bridge/testing/decoded_recording.hpp"
#include "trellic/testing/eventually.hpp"

namespace {

using namespace std::chrono_literals;
using trellic_dcps::runtime::DcpsRuntime;
using trellic_dcps::runtime::UserWriterConfig;
using trellic_recorder_bridge::testing::BackgroundProgram;
using trellic_recorder_bridge::testing::decode_recording;
using trellic_recorder_bridge::testing::decode_recording_written_so_far;
using trellic_rtps::wire_types::GuidPrefix;

constexpr char kTopic[] = "stop/stream";
constexpr char kType[] = "Stream";
const GuidPrefix kPublisher{{0x53, 0x54, 0x4F, 0x50, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}};

std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string signal_name(int signal_number) { return signal_number == SIGTERM ? "SIGTERM" : "SIGINT"; }

// The stop signals sent, one right after the other.
struct Stops {
  std::string name;
  std::vector<int> signals;

  friend void PrintTo(const Stops& stops, std::ostream* os) { *os << stops.name; }
};

// A scratch directory and the bridge recording kTopic into it.
class StopSignal : public ::testing::TestWithParam<Stops> {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("bridge_stop_" + std::to_string(::getpid()) + "_" + GetParam().name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  BackgroundProgram start_bridge() const {
    return BackgroundProgram({BRIDGE_PATH, "--out", out().string(), "--topic", std::string(kTopic) + ":" + kType},
                             err().string());
  }
  std::filesystem::path out() const { return dir_ / "stream.trlcrec"; }
  // What the bridge said on standard error so far.
  std::string said_on_err() const {
    const auto bytes = file_bytes(err());
    return {bytes.begin(), bytes.end()};
  }
  std::filesystem::path err() const { return dir_ / "bridge.err"; }

  static void send_stops(BackgroundProgram& bridge) {
    for (const int signal_number : GetParam().signals) bridge.send(signal_number);
  }

  // The bridge ended by itself, as after Ctrl-C, with the status given, and
  // said once that it drained, for one of the signals sent.
  static void expect_drained(const trellic_recorder_bridge::testing::Ending& ending, const std::string& said,
                             int status = 0) {
    EXPECT_EQ(ending.signal, 0);
    EXPECT_EQ(ending.status, status) << said;
    std::smatch drained;
    static const std::regex kDraining("recorder-bridge: (SIGINT|SIGTERM) received, draining...\n");
    ASSERT_TRUE(std::regex_search(said, drained, kDraining)) << said;
    bool sent = false;
    for (const int signal_number : GetParam().signals) sent = sent || drained[1].str() == signal_name(signal_number);
    EXPECT_TRUE(sent) << said;
    EXPECT_EQ(said.find("received, draining", drained.position(0) + drained.length(0)), std::string::npos) << said;
  }

  // The ending the summary says: samples and dropped.
  static std::pair<std::uint64_t, std::uint64_t> summary_counts(const std::string& said) {
    std::smatch counts;
    if (!std::regex_search(said, counts, std::regex("recorder-bridge done: samples=(\\d+) dropped=(\\d+) "))) {
      ADD_FAILURE() << "no summary in:\n" << said;
      return {0, 0};
    }
    return {std::stoull(counts[1].str()), std::stoull(counts[2].str())};
  }

 private:
  std::filesystem::path dir_;
};

TEST_P(StopSignal, UnderASteadyStreamDrainsClosesAndSummarisesEverySampleOnFile) {
  BackgroundProgram bridge = start_bridge();
  auto started = DcpsRuntime::start(0, kPublisher, {});
  ASSERT_TRUE(started.has_value());
  std::shared_ptr<DcpsRuntime> publisher = *started;
  auto writer = publisher->register_user_writer(UserWriterConfig{.topic_name = kTopic, .type_name = kType});
  ASSERT_TRUE(writer.has_value());
  ASSERT_TRUE(bridge.wait_for_line("recording... (Ctrl-C zum stoppen)", 20s)) << bridge.out() << said_on_err();
  ASSERT_TRUE(trellic_testing::eventually([&] { return publisher->user_writer_matched_count(*writer) == 1; }, 5000ms));

  // Sample i carries i; a write the writer refuses (its history full) is
  // tried again, so the stream has no gap.
  std::atomic<bool> streaming{true};
  std::atomic<std::uint64_t> written{0};
  std::thread stream([&] {
    std::vector<std::uint8_t> payload;
    while (streaming.load()) {
      payload.clear();
      trellic_foundation::endian::append_le<std::uint64_t>(payload, written.load());
      if (publisher->write_user_sample(*writer, payload).has_value()) {
        written.fetch_add(1);
      } else {
        std::this_thread::sleep_for(100us);
      }
    }
  });
  // The signal comes once the bridge records the stream (its reader may learn
  // of the writer after the writer has matched it).
  EXPECT_TRUE(trellic_testing::eventually(
      [&] { return decode_recording_written_so_far(file_bytes(out())).frames.size() >= 10; }, 20000ms));
  send_stops(bridge);
  const auto ending = bridge.wait(30s);
  streaming = false;
  stream.join();
  publisher->shutdown();

  ASSERT_TRUE(ending.has_value()) << "the bridge did not end";
  const std::string said = bridge.out();
  const auto [samples, dropped] = summary_counts(said);
  // Only a further signal once the drain runs cuts it short, and what was
  // left then counts as dropped, is said, and fails the bridge.
  std::smatch cut;
  if (std::regex_search(said, cut,
                        std::regex("recorder-bridge: (SIGINT|SIGTERM) received while draining, drain cut short: "
                                   "(\\d+) samples not recorded\n"))) {
    EXPECT_GT(GetParam().signals.size(), 1u) << said;
    EXPECT_EQ(dropped, std::stoull(cut[2].str())) << said;
    expect_drained(*ending, said, dropped > 0 ? 1 : 0);
    std::printf("the drain was cut short\n");
  } else {
    expect_drained(*ending, said);
    EXPECT_EQ(dropped, 0u) << said;
  }
  EXPECT_GT(samples, 0u) << said;
  std::printf("%llu samples written, %llu recorded\n", static_cast<unsigned long long>(written.load()),
              static_cast<unsigned long long>(samples));

  // Every sample counted is on file, whole, in the order written from the first.
  const auto recording = decode_recording(file_bytes(out()));
  ASSERT_EQ(recording.frames.size(), samples);
  for (std::uint64_t i = 0; i < samples; ++i) {
    const auto& payload = recording.frames[i].payload;
    ASSERT_EQ(payload.size(), 8u) << "frame " << i;
    ASSERT_EQ(trellic_foundation::endian::load_le<std::uint64_t>(payload.data()), i) << "frame " << i;
  }
}

TEST_P(StopSignal, BeforeAnySampleLeavesTheHeader) {
  BackgroundProgram bridge = start_bridge();
  // Alone on the domain, the bridge waits its 5 s for a peer first.
  ASSERT_TRUE(bridge.wait_for_line("recording... (Ctrl-C zum stoppen)", 20s)) << bridge.out() << said_on_err();
  send_stops(bridge);
  const auto ending = bridge.wait(20s);
  ASSERT_TRUE(ending.has_value()) << "the bridge did not end";
  const std::string said = bridge.out();
  expect_drained(*ending, said);
  EXPECT_EQ(summary_counts(said), std::make_pair(std::uint64_t{0}, std::uint64_t{0}));

  const auto bytes = file_bytes(out());
  // The bridge's header for one topic: 24 fixed bytes, its participant entry
  // (35) and the topic entry (8 + type name + name).
  EXPECT_EQ(bytes.size(), 24u + 35u + 8u + std::strlen(kType) + std::strlen(kTopic));
  const auto recording = decode_recording(bytes);
  ASSERT_EQ(recording.header.topics.size(), 1u);
  EXPECT_EQ(recording.header.topics[0].name, kTopic);
  EXPECT_EQ(recording.header.topics[0].type_name, kType);
  EXPECT_TRUE(recording.frames.empty());
}

INSTANTIATE_TEST_SUITE_P(Bridge, StopSignal,
                         ::testing::Values(Stops{"SIGINT", {SIGINT}}, Stops{"SIGTERM", {SIGTERM}},
                                           Stops{"Burst", {SIGTERM, SIGINT, SIGTERM, SIGINT, SIGTERM, SIGINT,
                                                           SIGTERM, SIGINT, SIGTERM, SIGINT}}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
