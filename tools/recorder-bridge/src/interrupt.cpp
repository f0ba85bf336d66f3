#include "interrupt.hpp"

#include <atomic>
#include <csignal>
#include <memory>
#include <system_error>
#include <thread>

#include "trellic/foundation/fatal.hpp"

namespace trellic_recorder_bridge {

namespace {

// Published once the slot exists; read by the handler without a lock.
std::atomic<GlobalHandlerSlot::Slot*> created_slot{nullptr};

// Both stop signals are held off while the handler runs for either: a second
// one arriving on the same thread would otherwise wait for the slot's lock
// that the first still holds, for ever. Like signal(), interrupted calls
// resume and the handler stays.
void install_handler(int signal_number) {
  struct sigaction handling {};
  handling.sa_handler = raw_handler;
  sigemptyset(&handling.sa_mask);
  sigaddset(&handling.sa_mask, SIGINT);
  sigaddset(&handling.sa_mask, SIGTERM);
  handling.sa_flags = SA_RESTART;
  sigaction(signal_number, &handling, nullptr);
}

void install(const std::shared_ptr<const InterruptAction>& holder) {
  GlobalHandlerSlot::Slot& slot = GLOBAL_HANDLER.get_or_create();
  {
    auto stored = slot.lock();
    // Only this function and the handler take the lock, and neither fails
    // while holding it.
    if (!stored) trellic_foundation::fatal("interrupt handler slot poisoned");
    **stored = [holder](int signal_number) { (*holder)(signal_number); };
  }
  install_handler(SIGINT);
  install_handler(SIGTERM);
}

}  // namespace

GlobalHandlerSlot::Slot& GlobalHandlerSlot::get_or_create() const {
  static Slot* const slot = [] {
    auto* created = new Slot();
    created_slot.store(created, std::memory_order_release);
    return created;
  }();
  return *slot;
}

GlobalHandlerSlot::Slot* GlobalHandlerSlot::get_if_created() const {
  return created_slot.load(std::memory_order_acquire);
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

void raw_handler(int signal_number) {
  GlobalHandlerSlot::Slot* slot = GLOBAL_HANDLER.get_if_created();
  if (slot == nullptr) return;
  auto stored = slot->lock();
  if (!stored) return;
  const std::optional<InterruptAction>& action = **stored;
  if (action) (*action)(signal_number);
}

const char* interrupt_signal_name(int signal_number) { return signal_number == SIGTERM ? "SIGTERM" : "SIGINT"; }

}  // namespace trellic_recorder_bridge
