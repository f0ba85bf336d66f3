/*
 * Tests the poisoning Mutex and RwLock. An exception thrown while a guard is held marks the lock
 * poisoned for good, after which lock, read and write return no guard, while the ignoring-poison
 * calls still reach the data.
 */
#include "trellic/foundation/sync.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

using trellic_foundation::sync::Mutex;
using trellic_foundation::sync::RwLock;

TEST(Mutex, ExceptionThroughHeldGuardPoisonsForGood) {
  Mutex<int> m(5);
  try {
    auto g = m.lock();
    ASSERT_TRUE(g.has_value());
    **g = 6;
    throw std::runtime_error("holder fails");
  } catch (const std::runtime_error&) {
  }
  EXPECT_TRUE(m.is_poisoned());
  EXPECT_FALSE(m.lock().has_value());
  EXPECT_FALSE(m.lock().has_value());
  // The write made before the throw stays visible through the ignoring-poison call.
  EXPECT_EQ(*m.lock_ignoring_poison(), 6);
}

TEST(Mutex, GuardMadeDuringUnwindingDoesNotPoison) {
  Mutex<int> m(0);
  // Its destructor takes and drops the lock while an unrelated exception unwinds, which must not
  // count as a failed holder.
  struct LocksInDestructor {
    Mutex<int>* m;
    ~LocksInDestructor() { **m->lock() += 1; }
  };
  try {
    LocksInDestructor d{&m};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(m.is_poisoned());
  EXPECT_EQ(**m.lock(), 1);
}

TEST(Mutex, SerialisesWriters) {
  Mutex<long> m(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      // Four threads each add 10000, so any lost update would leave less than 40000.
      for (int i = 0; i < 10000; ++i) **m.lock() += 1;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(**m.lock(), 40000);
}

TEST(RwLock, WriterFailurePoisonsReadersAndWriters) {
  RwLock<int> l(1);
  EXPECT_EQ(**l.read(), 1);
  try {
    auto w = l.write();
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(l.read().has_value());
  EXPECT_FALSE(l.write().has_value());
  *l.write_ignoring_poison() = 2;
}

// A holder updates half of a pair and fails while a second thread waits for
// the lock. Whenever the waiter gets in, it must find the lock poisoned: a
// guard that released the lock before marking it would let the waiter see
// the half-updated pair as healthy now and then, so the race is run often.
template <typename Lock, typename Hold, typename Wait>
void ExpectWaiterAlwaysSeesPoison(Hold hold, Wait wait) {
  // Each round makes a fresh lock and waiter, so every round runs the race anew.
  constexpr int kRounds = 300;
  int healthy_half_updates = 0;
  for (int round = 0; round < kRounds; ++round) {
    Lock lock(std::pair<int, int>{0, 0});
    std::atomic<bool> held{false};
    std::thread waiter([&] {
      while (!held.load(std::memory_order_acquire)) std::this_thread::yield();
      // A guard with a value here means the waiter took the half-updated pair as healthy.
      if (auto guard = wait(lock); guard.has_value()) ++healthy_half_updates;
    });
    try {
      auto guard = hold(lock);
      (*guard)->first = 1;
      held.store(true, std::memory_order_release);
      // Yields a little so the waiter is likely already blocked when the exception drops the
      // guard.
      for (int spin = 0; spin < 20; ++spin) std::this_thread::yield();
      throw std::runtime_error("holder fails between the two halves");
    } catch (const std::runtime_error&) {
    }
    waiter.join();
  }
  EXPECT_EQ(healthy_half_updates, 0);
}

TEST(Mutex, WaiterNeverTakesFailedHoldersLockUnpoisoned) {
  auto lock = [](auto& m) { return m.lock(); };
  ExpectWaiterAlwaysSeesPoison<Mutex<std::pair<int, int>>>(lock, lock);
}

TEST(RwLock, WaiterNeverTakesFailedWritersLockUnpoisoned) {
  auto write = [](auto& l) { return l.write(); };
  auto read = [](auto& l) { return l.read(); };
  ExpectWaiterAlwaysSeesPoison<RwLock<std::pair<int, int>>>(write, write);
  // A waiting reader must see the failed writer's poison just as a waiting writer does.
  ExpectWaiterAlwaysSeesPoison<RwLock<std::pair<int, int>>>(write, read);
}
