// Real-time tuning of the runtime's threads and its warnings.

#include "runtime/thread_tuning.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using trellic_dcps::runtime::apply_thread_tuning;
using trellic_dcps::runtime::cpu_affinity_warning;
using trellic_dcps::runtime::fifo_priority_warning;

// Runs tuning on a thread of its own (so this one keeps its CPU set) and
// returns what it warned and the CPU set it ended with.
struct TuningOutcome {
  std::string warnings;
  cpu_set_t cpus;
};

TuningOutcome tune_on_fresh_thread(const std::optional<std::vector<std::size_t>>& cpus) {
  TuningOutcome outcome{};
  std::thread([&] {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    apply_thread_tuning("tick", std::nullopt, cpus, out);
    std::fclose(out);
    outcome.warnings.assign(buffer, size);
    std::free(buffer);
    sched_getaffinity(0, sizeof outcome.cpus, &outcome.cpus);
  }).join();
  return outcome;
}

TEST(ThreadTuning, WarningTexts) {
  EXPECT_EQ(
      fifo_priority_warning("recv-meta", 80, 1),
      "trlc[recv-meta]: pthread_setschedparam SCHED_FIFO 80 failed (rc=1). Need CAP_SYS_NICE or RLIMIT_RTPRIO.\n");
  const std::vector<std::size_t> two{0, 2};
  EXPECT_EQ(cpu_affinity_warning("tick", two), "trlc[tick]: sched_setaffinity([0, 2]) failed.\n");
  EXPECT_EQ(cpu_affinity_warning("tick", {}), "trlc[tick]: sched_setaffinity([]) failed.\n");
}

TEST(ThreadTuning, SkipsCpuIdsBeyondTheSetAndWarnsAboutAnEmptySet) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  if (!CPU_ISSET(0, &allowed)) GTEST_SKIP() << "CPU 0 is not available to this process";

  const TuningOutcome pinned = tune_on_fresh_thread(std::vector<std::size_t>{0, 5000});
  EXPECT_EQ(pinned.warnings, "");
  EXPECT_EQ(CPU_COUNT(&pinned.cpus), 1);
  EXPECT_TRUE(CPU_ISSET(0, &pinned.cpus));

  // The kernel refuses an empty set; the thread keeps the one it had.
  const TuningOutcome empty = tune_on_fresh_thread(std::vector<std::size_t>{});
  EXPECT_EQ(empty.warnings, "trlc[tick]: sched_setaffinity([]) failed.\n");
  EXPECT_TRUE(CPU_EQUAL(&empty.cpus, &allowed));

  const TuningOutcome untouched = tune_on_fresh_thread(std::nullopt);
  EXPECT_EQ(untouched.warnings, "");
  EXPECT_TRUE(CPU_EQUAL(&untouched.cpus, &allowed));
}

}  // namespace
