#include "receive/adaptive_poll.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

using trellic_dcps::runtime::AdaptivePoll;
using std::chrono::microseconds;

struct GapCase {
  const char* name;
  microseconds limit;
  std::vector<microseconds> gaps;
  // The poll window after each gap.
  std::vector<microseconds> windows;
};

TEST(AdaptivePoll, WindowFollowsTheGapsBetweenDatagrams) {
  const std::vector<GapCase> cases = {
      {"short gaps open the window and grow it to cover them, up to the limit",
       microseconds(50),
       {microseconds(5), microseconds(5), microseconds(12), microseconds(30), microseconds(45)},
       {microseconds(10), microseconds(10), microseconds(24), microseconds(50), microseconds(50)}},
      {"a gap beyond the limit closes it, and a steady slow pace keeps it closed",
       microseconds(50),
       {microseconds(20), microseconds(20), microseconds(100), microseconds(100), microseconds(100)},
       {microseconds(40), microseconds(40), microseconds(0), microseconds(0), microseconds(0)}},
      {"a receive time-out closes it",
       microseconds(50),
       {microseconds(30), std::chrono::seconds(1), microseconds(5)},
       {microseconds(50), microseconds(0), microseconds(10)}},
      {"a zero limit never polls", microseconds(0), {microseconds(1), microseconds(0)}, {microseconds(0), microseconds(0)}},
  };
  for (const GapCase& c : cases) {
    SCOPED_TRACE(c.name);
    AdaptivePoll polling(c.limit);
    EXPECT_EQ(polling.window(), microseconds(0));
    for (std::size_t i = 0; i < c.gaps.size(); ++i) {
      polling.waited(c.gaps[i]);
      EXPECT_EQ(polling.window(), c.windows[i]) << "after gap " << i;
    }
  }
}

// A poll that lost its core once in a while keeps polling; losses close
// together stop it for a pause that doubles while the first poll after each
// pause loses its core again, and starts over once such a poll keeps it; the
// gaps go on shaping the window meanwhile.
TEST(AdaptivePoll, PreemptedPollsPauseThePollingForLongerAndLonger) {
  AdaptivePoll polling(microseconds(50));
  auto wait_short_gaps = [&](std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) polling.waited(microseconds(20));
  };
  wait_short_gaps(1);
  ASSERT_EQ(polling.window(), microseconds(40));

  // Losses further apart than kCloseLosses waits: another thread's short
  // turn now and then, polling goes on.
  for (int i = 0; i < 3; ++i) {
    polling.preempted();
    wait_short_gaps(1);
    EXPECT_EQ(polling.window(), microseconds(40)) << "lone loss " << i;
    wait_short_gaps(AdaptivePoll::kCloseLosses);
  }

  // A second loss close to the first pauses; each preemption is noticed in a
  // wait that then ends like any other.
  polling.preempted();
  wait_short_gaps(AdaptivePoll::kCloseLosses - 1);
  for (const std::uint32_t pause : {AdaptivePoll::kFirstPause, 2 * AdaptivePoll::kFirstPause,
                                    4 * AdaptivePoll::kFirstPause}) {
    SCOPED_TRACE(pause);
    polling.preempted();
    wait_short_gaps(pause - 1);
    EXPECT_EQ(polling.window(), microseconds(0)) << "one wait before the pause ends";
    wait_short_gaps(1);
    EXPECT_EQ(polling.window(), microseconds(40)) << "the trial poll after the pause";
  }

  // The trial poll kept its core: a next loss close to the last pauses for
  // the first pause again.
  wait_short_gaps(1);
  polling.preempted();
  wait_short_gaps(AdaptivePoll::kFirstPause);
  EXPECT_EQ(polling.window(), microseconds(40));

  // The pause stops doubling at its bound, also when the trials come later
  // than kCloseLosses waits after the loss before them.
  std::uint32_t pause = 2 * AdaptivePoll::kFirstPause;
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(pause);
    polling.preempted();
    wait_short_gaps(pause - 1);
    ASSERT_EQ(polling.window(), microseconds(0));
    wait_short_gaps(1);
    ASSERT_EQ(polling.window(), microseconds(40));
    pause = std::min(2 * pause, AdaptivePoll::kLongestPause);
  }
}

TEST(AdaptivePoll, LostCoreAndProcessesOnOneOrTwoCoresNeverPoll) {
  EXPECT_FALSE(AdaptivePoll::lost_core(microseconds(2)));
  EXPECT_FALSE(AdaptivePoll::lost_core(AdaptivePoll::kPreemptedLook));
  EXPECT_TRUE(AdaptivePoll::lost_core(AdaptivePoll::kPreemptedLook + microseconds(1)));

  struct CoresCase {
    std::optional<int> cores;
    microseconds limit;
  };
  for (const CoresCase& c : {CoresCase{1, microseconds(0)}, CoresCase{2, microseconds(0)},
                             CoresCase{3, microseconds(50)}, CoresCase{std::nullopt, microseconds(50)}}) {
    EXPECT_EQ(AdaptivePoll::limit_for_cores(microseconds(50), c.cores), c.limit) << c.cores.value_or(-1);
  }
}

}  // namespace
