#include "interrupt.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

using trellic_recorder_bridge::ctrl_c_install;
using trellic_recorder_bridge::GLOBAL_HANDLER;
using trellic_recorder_bridge::interrupt_signal_name;
using trellic_recorder_bridge::raw_handler;
using trellic_recorder_bridge::run_pending_interrupt;

namespace {

using namespace std::chrono_literals;

using ActionFunction = void (*)(int);

// The installation runs on a thread of its own; waits (bounded) until the
// handler is in place for both stop signals and the slot holds `action`.
bool installed_within(ActionFunction action, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    struct sigaction sigint {};
    struct sigaction sigterm {};
    sigaction(SIGINT, nullptr, &sigint);
    sigaction(SIGTERM, nullptr, &sigterm);
    bool stored = false;
    if (auto slot = GLOBAL_HANDLER.get_or_create().lock(); slot && **slot) {
      const ActionFunction* target = (**slot)->target<ActionFunction>();
      stored = target != nullptr && *target == action;
    }
    if (stored && sigint.sa_handler == raw_handler && sigterm.sa_handler == raw_handler) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
}

// What the action of these tests saw: how often it ran, with which signal
// last, on which thread.
std::atomic<int> calls{0};
std::atomic<int> last_signal{0};
std::atomic<std::thread::id> last_thread{};

void record_call(int signal_number) {
  calls.fetch_add(1);
  last_signal.store(signal_number);
  last_thread.store(std::this_thread::get_id());
}

std::atomic<int> replacement_calls{0};
void count_replacement(int) { replacement_calls.fetch_add(1); }

class Interrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    // Emptied first, so the wait below sees this installation, not the
    // same action an earlier test stored.
    *GLOBAL_HANDLER.get_or_create().lock_ignoring_poison() = nullptr;
    ctrl_c_install(record_call);
    ASSERT_TRUE(installed_within(record_call, 5s));
    run_pending_interrupt();  // whatever an earlier test left
    calls = 0;
    last_signal = 0;
  }
};

}  // namespace

TEST_F(Interrupt, TheHandlerOnlyRecordsAndThePollingSideRunsTheActionWithTheLastSignal) {
  std::raise(SIGINT);
  EXPECT_EQ(calls.load(), 0) << "the action ran in the handler";
  EXPECT_EQ(run_pending_interrupt(), SIGINT);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(last_signal.load(), SIGINT);
  // Taken: a second poll runs nothing.
  EXPECT_EQ(run_pending_interrupt(), 0);
  EXPECT_EQ(calls.load(), 1);

  // A burst between two polls runs the action once, with the last signal;
  // the process goes on and later signals are recorded as before.
  for (const int signal_number : {SIGTERM, SIGINT, SIGTERM, SIGINT, SIGTERM}) std::raise(signal_number);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(run_pending_interrupt(), SIGTERM);
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(last_signal.load(), SIGTERM);
  std::raise(SIGINT);
  EXPECT_EQ(run_pending_interrupt(), SIGINT);
  EXPECT_EQ(calls.load(), 3);
  EXPECT_EQ(last_signal.load(), SIGINT);
}

// The handler takes no lock: a signal on another thread while the slot is
// held (by an installation, say) returns at once, and its action runs on the
// thread that polls.
TEST_F(Interrupt, ASignalWhileTheSlotIsHeldIsRecordedWithoutWaitingAndRunOnThePollingThread) {
  std::atomic<bool> returned{false};
  std::thread signalled;
  {
    auto held = GLOBAL_HANDLER.get_or_create().lock();
    ASSERT_TRUE(held.has_value());
    signalled = std::thread([&] {
      std::raise(SIGTERM);
      returned = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!returned.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(returned.load()) << "the handler waited for the slot's lock";
  }
  signalled.join();
  EXPECT_EQ(calls.load(), 0);
  EXPECT_EQ(run_pending_interrupt(), SIGTERM);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(last_thread.load(), std::this_thread::get_id());
}

TEST_F(Interrupt, ALaterInstallationReplacesTheAction) {
  ctrl_c_install(count_replacement);
  ASSERT_TRUE(installed_within(count_replacement, 5s));
  std::raise(SIGINT);
  EXPECT_EQ(run_pending_interrupt(), SIGINT);
  EXPECT_EQ(replacement_calls.load(), 1);
  EXPECT_EQ(calls.load(), 0);
}

TEST(InterruptSignalName, NamesBothStopSignals) {
  EXPECT_STREQ(interrupt_signal_name(SIGINT), "SIGINT");
  EXPECT_STREQ(interrupt_signal_name(SIGTERM), "SIGTERM");
}
