// The runtime's locks are taken one at a time; a debug build stops the
// program when a second one is taken while one is held.

#include "trellic/dcps/runtime/lock_order.hpp"

#include <gtest/gtest.h>

namespace {

using trellic_dcps::runtime::OrderedMutex;
using trellic_dcps::runtime::OrderedRwLock;

TEST(LockOrder, OneLockAtATimeGoesAndASecondStopsTheProgramNamingBoth) {
#ifdef NDEBUG
  GTEST_SKIP() << "the check is compiled into debug builds only";
#else
  OrderedMutex<int> slot("user_writer slot", 1);
  OrderedRwLock<int> map("user_writers");
  // One after the other, as often as wanted; a moved guard still releases once.
  for (int round = 0; round < 2; ++round) {
    { EXPECT_EQ(**slot.lock(), 1); }
    {
      auto moved = std::move(*map.write());
      *moved = round + 1;
    }
    { EXPECT_EQ(**map.read(), round + 1); }
  }
  EXPECT_DEATH(
      {
        auto held = slot.lock();
        (void)map.read();
      },
      "runtime lock order violated: user_writers taken while user_writer slot is held");
  EXPECT_DEATH(
      {
        auto held = map.write();
        (void)slot.lock_ignoring_poison();
      },
      "runtime lock order violated: user_writer slot taken while user_writers is held");
#endif
}

TEST(LockOrder, APoisonedLockIsReportedAndLeavesNothingHeld) {
  OrderedMutex<int> slot("user_writer slot", 1);
  OrderedMutex<int> other("sedp", 2);
  slot.poison();
  EXPECT_FALSE(slot.lock().has_value());
  EXPECT_TRUE(other.lock().has_value()) << "the failed lock left no hold behind";
}

}  // namespace
