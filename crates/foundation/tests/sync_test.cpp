#include "crates/foundation/src/sync.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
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
  EXPECT_EQ(*m.lock_ignoring_poison(), 6);
}

TEST(Mutex, GuardMadeDuringUnwindingDoesNotPoison) {
  Mutex<int> m(0);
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
