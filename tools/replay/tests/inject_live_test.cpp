// trellic-replay --inject on the real participant, inside a network namespace
// of its own: with no peer to match, it still creates its writer, publishes
// every frame and shuts its participant down.
#include <gtest/gtest.h>

#include <chrono>

#include "trellic/testing/run_program.hpp"

TEST(ReplayInjectLive, PublishesEveryFrameWithoutPeers) {
  // Waits 5 s for a peer and 2 s for a match, then stops within about 1 s.
  const auto result = trellic_testing::run_program(
      {REPLAY_PATH, "replay", TRELLIC_SOURCE_DIR "/tools/replay/tests/fixtures/version0.trlcrec", "--inject",
       "--inject-domain", "7", "--time-scale", "inf"},
      {.timeout = std::chrono::seconds(60)});
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "replay: 1 frames emitted\n");
  EXPECT_EQ(result.status, 0);
}
