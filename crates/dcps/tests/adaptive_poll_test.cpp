#include "crates/dcps/src/receive/adaptive_poll.hpp"

#include <gtest/gtest.h>

#include <chrono>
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

}  // namespace
