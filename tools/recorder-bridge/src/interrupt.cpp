#include "interrupt.hpp"

#include <atomic>
#include <csignal>
#include <system_error>
#include <thread>

#include "trellic/foundation/fatal.hpp"

namespace trellic_recorder_bridge {

namespace {

// The number of the last stop signal not yet taken, 0 for none: the handler's
// only state. A lock-free atomic, so storing to it is safe in a handler.
std::atomic<int> pending_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Like signal(), interrupted calls resume and the handler stays.
void install_handler(int signal_number) {
  struct sigaction handling {};
  handling.sa_handler = raw_handler;
  sigemptyset(&handling.sa_mask);
  handling.sa_flags = SA_RESTART;
  sigaction(signal_number, &handling, nullptr);
}

void install(std::shared_ptr<const InterruptAction> holder) {
  {
    auto stored = GLOBAL_HANDLER.get_or_create().lock();
    // Only this function and run_pending_interrupt take the lock, and neither
    // fails while holding it.
    if (!stored) trellic_foundation::fatal("interrupt handler slot poisoned");
    **stored = std::move(holder);
  }
  install_handler(SIGINT);
  install_handler(SIGTERM);
}

}  // namespace

GlobalHandlerSlot::Slot& GlobalHandlerSlot::get_or_create() const {
  static Slot* const slot = new Slot();
  return *slot;
}

void ctrl_c_install(InterruptAction action) {
  auto holder = std::make_shared<const InterruptAction>(std::move(action));
  try {
    std::thread([holder] { install(holder); }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: install here rather than run without a handler.
    install(holder);
  }
}

void raw_handler(int signal_number) { pending_signal.store(signal_number, std::memory_order_relaxed); }

int run_pending_interrupt() {
  const int signal_number = pending_signal.exchange(0, std::memory_order_relaxed);
  if (signal_number == 0) return 0;
  std::shared_ptr<const InterruptAction> action;
  {
    auto stored = GLOBAL_HANDLER.get_or_create().lock();
    if (!stored) return 0;
    action = **stored;
  }
  // Run without the lock: an installation meanwhile need not wait for it.
  if (!action || !*action) return 0;
  (*action)(signal_number);
  return signal_number;
}

const char* interrupt_signal_name(int signal_number) { return signal_number == SIGTERM ? "SIGTERM" : "SIGINT"; }

}  // namespace trellic_recorder_bridge
