// trellic-replay --inject on the real participant, inside a network namespace
// of its own: with no peer to match, it still creates its writers, publishes
// every frame it can and shuts its participant down, but a frame that reached
// no reader, or named no topic, fails the run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "trellic/foundation/unique_fd.hpp"
#include "trellic/recorder/format.hpp"
#include "trellic/testing/run_program.hpp"

namespace {

using namespace std::chrono_literals;

const std::string kFixtures = TRELLIC_SOURCE_DIR "/tools/replay/tests/fixtures";

trellic_testing::ProgramResult inject(const std::string& file) {
  // Waits 5 s for a peer and 2 s per topic for a match, then stops within
  // about 1 s.
  return trellic_testing::run_program(
      {REPLAY_PATH, "replay", file, "--inject", "--inject-domain", "7", "--time-scale", "1000000"}, {.timeout = 60s});
}

}  // namespace

TEST(ReplayInjectLive, FramesThatReachNoReaderOrNameNoTopicFailTheRun) {
  const std::pair<const char*, const char*> cases[] = {
      {"version0.trlcrec", "error: 1 frames of t written with no reader matched\n"},
      // Its third frame names topic 5 of 2.
      {"session.trlcrec",
       "error: 1 frames name no topic (the header has 2); 2 frames of chatter written with no reader matched; "
       "1 frames of odom written with no reader matched\n"},
  };
  for (const auto& [file, err] : cases) {
    const auto result = inject(kFixtures + "/" + file);
    EXPECT_FALSE(result.timed_out) << file;
    EXPECT_EQ(result.out, "") << file;
    EXPECT_EQ(result.err, err) << file;
    EXPECT_EQ(result.status, 1) << file;
  }
}

// A frame read from a pipe that declares a payload of almost 4 GiB: the run
// fails as soon as the length is read, though the pipe stays open and its
// bytes would keep coming.
TEST(ReplayInjectLive, APayloadBeyondTheLargestSampleFailsAtOnceFromAPipe) {
  std::vector<std::uint8_t> bytes;
  trellic_recorder::format::Header{.topics = {{.name = "t", .type_name = "T"}}}.write(bytes);
  trellic_recorder::format::Frame{}.write(bytes);
  const std::uint8_t length[] = {0xF0, 0xFF, 0xFF, 0xFF};
  std::copy(std::begin(length), std::end(length), bytes.end() - 4);
  bytes.resize(bytes.size() + 4096, 0);

  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const trellic_foundation::unique_fd::UniqueFd read_end(ends[0]), write_end(ends[1]);
  ASSERT_EQ(::write(write_end.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  // The program opens the pipe through the read end it inherits; the write
  // end stays open here until it has ended.
  ASSERT_EQ(::fcntl(read_end.get(), F_SETFD, 0), 0);
  const auto result = inject("/dev/fd/" + std::to_string(read_end.get()));
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.err,
            "error: read frame: frame_payload_len 4294967280 exceeds the largest sample (67174400 bytes)\n");
  EXPECT_EQ(result.status, 1);
}
