#pragma once

// Stop signals: a process-wide slot holds the action, and a handler for
// SIGINT (Ctrl-C) and SIGTERM (kill, timeout, service managers) runs it with
// the signal's number. The handler stays installed for the rest of the
// process.

#include <functional>
#include <optional>

#include "trellic/foundation/sync.hpp"

namespace trellic_recorder_bridge {

// Called with the number of the signal that came.
using InterruptAction = std::function<void(int signal_number)>;

// The slot behind the handler, created on first use and never released. The
// handler only looks at it once it exists, so it never creates it itself.
class GlobalHandlerSlot {
 public:
  using Slot = trellic_foundation::sync::Mutex<std::optional<InterruptAction>>;

  Slot& get_or_create() const;
  // Null until the first get_or_create.
  Slot* get_if_created() const;
};
inline constexpr GlobalHandlerSlot GLOBAL_HANDLER{};

// Stores `action` and installs the handler for SIGINT and SIGTERM on a
// short-lived thread of its own, returning at once; until that thread has
// run, either signal still ends the process. The action must be safe to run
// in a signal handler (an atomic store, say). A later call replaces the
// stored action.
void ctrl_c_install(InterruptAction action);

// The handler of both signals: runs the stored action, if any, with
// `signal_number`.
void raw_handler(int signal_number);

// "SIGTERM" for SIGTERM, "SIGINT" for any other signal number.
const char* interrupt_signal_name(int signal_number);

}  // namespace trellic_recorder_bridge
