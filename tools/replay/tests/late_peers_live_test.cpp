// trellic-replay --inject to readers in this process, inside a network
// namespace of its own: one whose participant announces itself to a newcomer
// only 300 ms after talking SEDP to it (as some stacks do) and one that
// answers at once, both there before the replay starts, get every frame; a
// reader that comes a second after the replay began is named on standard
// error with the frames it did not get.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "trellic/dcps/runtime/runtime.hpp"
#include "trellic/recorder/format.hpp"
#include "trellic/testing/run_program.hpp"
#include "trellic/trellic-c/handles.hpp"
#include "temporary_recording.hpp"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using trellic_replay::testing::TemporaryRecording;

constexpr std::uint32_t kDomain = 9;
constexpr const char* kTopic = "late/peers";
constexpr const char* kType = "LatePeers";
constexpr std::size_t kPayloadSize = 64;

// Frame index of run: the run and the index in the first octets, then
// octets that differ between frames, so that a frame of another run, out of
// place or changed shows.
Bytes payload(std::uint32_t run, std::uint32_t index) {
  Bytes bytes(kPayloadSize);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(index * 11 + run * 5 + i * 3);
  bytes[0] = static_cast<std::uint8_t>(run);
  for (int k = 0; k < 4; ++k) bytes[1 + k] = static_cast<std::uint8_t>(index >> (8 * k));
  return bytes;
}

// A recording of frames 1..count of run, spacing apart, in the test's
// temporary directory, removed when it goes out of scope.
TemporaryRecording recording(std::uint32_t run, std::uint32_t count, std::chrono::nanoseconds spacing) {
  Bytes bytes;
  trellic_recorder::format::Header{.topics = {{kTopic, kType}}}.write(bytes);
  for (std::uint32_t index = 1; index <= count; ++index) {
    trellic_recorder::format::Frame{.timestamp = static_cast<std::int64_t>(index) * spacing.count(),
                                    .payload = payload(run, index)}
        .write(bytes);
  }
  return TemporaryRecording("late_peers_" + std::to_string(run) + ".trlcrec", bytes);
}

trellic_testing::ProgramResult inject(const std::string& file) {
  return trellic_testing::run_program({REPLAY_PATH, "replay", file, "--inject", "--inject-domain",
                                       std::to_string(kDomain)},
                                      {.timeout = 60s});
}

// A participant of this process with one reliable reader on the topic.
class ReaderPeer {
 public:
  explicit ReaderPeer(std::shared_ptr<trellic_dcps::runtime::DcpsRuntime> runtime)
      : runtime_(new TrellicRuntime{std::move(runtime)}),
        reader_(trellic_reader_create(runtime_.get(), kTopic, kType, 1), &trellic_reader_destroy) {}
  // With the default configuration.
  ReaderPeer() : runtime_(trellic_runtime_create(kDomain)), reader_(nullptr, &trellic_reader_destroy) {
    if (runtime_) reader_.reset(trellic_reader_create(runtime_.get(), kTopic, kType, 1));
  }

  bool ready() const { return reader_ != nullptr; }
  const trellic_rtps::wire_types::GuidPrefix& prefix() const { return runtime_->runtime->guid_prefix(); }

  // Every sample waiting, in the order taken.
  std::vector<Bytes> take_all() {
    std::vector<Bytes> taken;
    while (true) {
      std::uint8_t* data = nullptr;
      std::uint64_t length = 0;
      if (trellic_reader_take(reader_.get(), &data, &length) != 0 || data == nullptr) return taken;
      taken.emplace_back(data, data + length);
      if (length != 0) std::free(data);
    }
  }

 private:
  std::unique_ptr<TrellicRuntime> runtime_;
  std::unique_ptr<TrellicReader, decltype(&trellic_reader_destroy)> reader_;
};

// A participant that answers a newcomer's announcement with its own only
// 300 ms later, while its SEDP endpoints talk to the newcomer at once. Its
// own beacons are rare, so that none of them tells a replay of it earlier.
std::shared_ptr<trellic_dcps::runtime::DcpsRuntime> late_announcing_runtime() {
  trellic_dcps::runtime::RuntimeConfig config;
  config.first_contact_answer_delay = {0, 300'000'000};
  config.spdp_period = {600, 0};
  config.lease_duration = {1200, 0};
  trellic_rtps::wire_types::GuidPrefix prefix;
  prefix.bytes = {0x01, 0x0f, 0x1a, 0x7e};
  for (int k = 0; k < 4; ++k) prefix.bytes[4 + k] = static_cast<std::uint8_t>(::getpid() >> (8 * k));
  auto started = trellic_dcps::runtime::DcpsRuntime::start(kDomain, prefix, config);
  return started ? std::move(*started) : nullptr;
}

std::string hex(const trellic_rtps::wire_types::GuidPrefix& prefix) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t byte : prefix.bytes) text += {kDigits[byte >> 4], kDigits[byte & 0xF]};
  return text;
}

// What is wrong with the samples a reader took where frames first..last of
// run belong; empty when they are exactly those.
std::string fault_in(const std::vector<Bytes>& taken, std::uint32_t run, std::uint32_t first, std::uint32_t last) {
  for (std::uint32_t index = first; index <= last; ++index) {
    const std::size_t at = index - first;
    if (at >= taken.size()) return "took " + std::to_string(taken.size()) + " of " + std::to_string(last - first + 1);
    if (taken[at] != payload(run, index)) return "frame " + std::to_string(index) + " is not what was written";
  }
  if (taken.size() > last - first + 1) return "took " + std::to_string(taken.size() - (last - first + 1)) + " more";
  return "";
}

// Started long enough before the replays that their own first beacons are
// over: each replay meets the late announcer's SEDP traffic first.
class ReplayToLatePeers : public ::testing::Test {
 protected:
  void SetUp() override {
    late_ = std::make_unique<ReaderPeer>(late_announcing_runtime());
    ASSERT_TRUE(prompt_.ready());
    ASSERT_TRUE(late_->ready());
    std::this_thread::sleep_for(1s);
  }

  ReaderPeer prompt_;
  std::unique_ptr<ReaderPeer> late_;
};

TEST_F(ReplayToLatePeers, EveryFrameReachesAReaderWhoseParticipantAnnouncesItselfLate) {
  constexpr std::uint32_t kFrames = 200;
  constexpr std::uint32_t kRuns = 20;
  for (std::uint32_t run = 1; run <= kRuns; ++run) {
    const auto result = inject(recording(run, kFrames, 2ms));
    EXPECT_EQ(result.status, 0) << "run " << run << ": " << result.err;
    EXPECT_EQ(result.err, "replay: " + std::to_string(kFrames) + " frames emitted\n") << "run " << run;
    EXPECT_EQ(fault_in(late_->take_all(), run, 1, kFrames), "") << "the late announcer, run " << run;
    EXPECT_EQ(fault_in(prompt_.take_all(), run, 1, kFrames), "") << "the prompt reader, run " << run;
  }
}

// A subscriber started after the replay began is a late joiner by choice:
// named with what it missed, and the run still succeeds.
TEST_F(ReplayToLatePeers, AReaderStartedAfterTheReplayBeganIsNamedWithTheFramesItMissed) {
  constexpr std::uint32_t kFrames = 150;
  const TemporaryRecording recorded = recording(100, kFrames, 20ms);
  const std::string file = recorded;
  auto replay = std::async(std::launch::async, [&file] { return inject(file); });
  // The replay began with its first frame: the joiner comes a second later.
  std::vector<Bytes> prompt_took;
  const auto began_by = std::chrono::steady_clock::now() + 20s;
  while (prompt_took.empty() && std::chrono::steady_clock::now() < began_by) {
    prompt_took = prompt_.take_all();
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_FALSE(prompt_took.empty()) << "no frame within 20 s";
  std::this_thread::sleep_for(1s);
  ReaderPeer joiner;
  ASSERT_TRUE(joiner.ready());
  const auto result = replay.get();
  EXPECT_EQ(result.status, 0) << result.err;
  for (auto& frame : prompt_.take_all()) prompt_took.push_back(std::move(frame));
  EXPECT_EQ(fault_in(prompt_took, 100, 1, kFrames), "");
  EXPECT_EQ(fault_in(late_->take_all(), 100, 1, kFrames), "");

  const std::vector<Bytes> joined = joiner.take_all();
  ASSERT_FALSE(joined.empty());
  ASSERT_EQ(joined.front().size(), kPayloadSize);
  const std::uint32_t first = joined.front()[1] | joined.front()[2] << 8 | joined.front()[3] << 16 |
                              static_cast<std::uint32_t>(joined.front()[4]) << 24;
  ASSERT_GT(first, 1u) << "the joiner was in time for the first frame";
  EXPECT_EQ(fault_in(joined, 100, first, kFrames), "");
  // The count is what the replay wrote before it matched the reader; the
  // reader may have caught the last of those from datagrams to the
  // multicast locator that it shares with the others, once it had matched
  // the replay's writer on its side.
  std::smatch named;
  ASSERT_TRUE(std::regex_match(result.err, named,
                               std::regex(std::string("([0-9]+) frames of ") + kTopic + " went out before a reader of " +
                                          hex(joiner.prefix()) + " matched\nreplay: " + std::to_string(kFrames) +
                                          " frames emitted\n")))
      << result.err;
  const std::uint32_t reported = static_cast<std::uint32_t>(std::stoul(named[1]));
  EXPECT_GE(reported, first - 1);
  EXPECT_LT(reported, kFrames);
}

}  // namespace
