#include "interrupt.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

using trellic_recorder_bridge::ctrl_c_install;
using trellic_recorder_bridge::interrupt_signal_name;
using trellic_recorder_bridge::raw_handler;

namespace {

// The installation runs on a thread of its own; waits (bounded) until the
// handler is in place for both stop signals.
bool handler_installed_within(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    struct sigaction sigint {};
    struct sigaction sigterm {};
    sigaction(SIGINT, nullptr, &sigint);
    sigaction(SIGTERM, nullptr, &sigterm);
    if (sigint.sa_handler == raw_handler && sigterm.sa_handler == raw_handler) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace

TEST(Interrupt, EachStopSignalRunsTheInstalledActionWithItsNumberAndTheProcessGoesOn) {
  // Static: the stored action outlives the test.
  static std::atomic<int> first{0};
  static std::atomic<int> last_signal{0};
  ctrl_c_install([](int signal_number) {
    first.fetch_add(1);
    last_signal.store(signal_number);
  });
  ASSERT_TRUE(handler_installed_within(std::chrono::seconds(5)));
  std::raise(SIGINT);
  EXPECT_EQ(last_signal.load(), SIGINT);
  std::raise(SIGTERM);
  EXPECT_EQ(last_signal.load(), SIGTERM);
  std::raise(SIGINT);
  EXPECT_EQ(last_signal.load(), SIGINT);
  EXPECT_EQ(first.load(), 3);

  // A second installation replaces the action.
  static std::atomic<int> second{0};
  ctrl_c_install([](int) { second.fetch_add(1); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (second.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::raise(SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(second.load(), 1);
  const int first_after_replacement = first.load();
  std::raise(SIGINT);
  std::raise(SIGTERM);
  EXPECT_EQ(first.load(), first_after_replacement);
}

// A SIGTERM that comes while the handler runs for SIGINT (and the other way
// round) waits until it has finished, rather than running the handler inside
// itself, where it would wait for its own lock.
TEST(Interrupt, AStopSignalDuringTheHandlerRunsItAfterwards) {
  static std::atomic<int> calls{0};
  static std::atomic<int> order[4];
  ctrl_c_install([](int signal_number) {
    const int call = calls.fetch_add(1);
    if (call < 4) order[call].store(signal_number);
    if (call == 0) std::raise(SIGTERM);
    if (call == 2) std::raise(SIGINT);
  });
  ASSERT_TRUE(handler_installed_within(std::chrono::seconds(5)));
  // The replacement is stored by the installing thread; wait until it runs.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (calls.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::raise(SIGINT);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(calls.load(), 2);
  std::raise(SIGTERM);
  ASSERT_EQ(calls.load(), 4);
  EXPECT_EQ(order[0].load(), SIGINT);
  EXPECT_EQ(order[1].load(), SIGTERM);
  EXPECT_EQ(order[2].load(), SIGTERM);
  EXPECT_EQ(order[3].load(), SIGINT);
}

TEST(Interrupt, SignalNames) {
  EXPECT_STREQ(interrupt_signal_name(SIGINT), "SIGINT");
  EXPECT_STREQ(interrupt_signal_name(SIGTERM), "SIGTERM");
}
