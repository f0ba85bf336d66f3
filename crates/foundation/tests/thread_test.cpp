#include "trellic/foundation/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>

// Checks that names longer than the kernel limit are cut, here to 15 bytes, both by
// kernel_thread_name and on a thread started by spawn_named.
TEST(Thread, NameIsCutToTheKernelLimit) {
  EXPECT_EQ(trellic_foundation::kernel_thread_name("trlc-recv-spdp-mc"), "trlc-recv-spdp-");
  EXPECT_EQ(trellic_foundation::kernel_thread_name("trlc-tick"), "trlc-tick");
  std::string seen;
  auto t = trellic_foundation::spawn_named("trlc-recv-spdp-mc", [&] {
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    seen = buf;
  });
  t.join();
  EXPECT_EQ(seen, "trlc-recv-spdp-");
}
