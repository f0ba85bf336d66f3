#pragma once

// Stop signals: a handler for SIGINT (Ctrl-C) and SIGTERM (kill, timeout,
// service managers) records the number of the signal that came, and nothing
// else. A process-wide slot holds the action; whoever polls (the capture loop,
// once a pass) runs it, outside signal context, with the recorded number. The
// handler stays installed for the rest of the process.

#include <functional>
#include <memory>

#include "trellic/foundation/sync.hpp"

namespace trellic_recorder_bridge {

// Called with the number of the signal that came.
using InterruptAction = std::function<void(int signal_number)>;

// The slot that holds the action, created on first use and never released.
// Only the installing thread and the polling side take its lock; the handler
// never touches it.
class GlobalHandlerSlot {
 public:
  using Slot = trellic_foundation::sync::Mutex<std::shared_ptr<const InterruptAction>>;

  Slot& get_or_create() const;
};
inline constexpr GlobalHandlerSlot GLOBAL_HANDLER{};

// Stores `action` and installs the handler for SIGINT and SIGTERM on a
// short-lived thread of its own, returning at once; until that thread has
// run, either signal still ends the process. A later call replaces the stored
// action.
void ctrl_c_install(InterruptAction action);

// The handler of both signals: records `signal_number` for the next
// run_pending_interrupt, replacing one not yet taken. Async-signal-safe.
void raw_handler(int signal_number);

// Takes the signal number the handler recorded since the last call, if any,
// and runs the stored action with it on the calling thread. Returns that
// number, or 0 when no signal came (or no action is stored, or the slot is
// poisoned: the signal is then dropped).
int run_pending_interrupt();

// "SIGTERM" for SIGTERM, "SIGINT" for any other signal number.
const char* interrupt_signal_name(int signal_number);

}  // namespace trellic_recorder_bridge
