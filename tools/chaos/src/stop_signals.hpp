#pragma once

// Holds SIGINT and SIGTERM back while a timed partition or flap runs, so the
// tool can undo its change before it ends instead of dying mid-way.

#include <csignal>

#include "duration.hpp"

namespace trellic_chaos {

class StopSignals {
 public:
  // Blocks SIGINT and SIGTERM for the calling thread until destruction.
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Waits for duration unless SIGINT or SIGTERM comes first (or is already
  // pending). Returns that signal's number, else 0. A zero duration only
  // looks. The signal taken stays recorded in received().
  int sleep_for(Duration duration);
  int received() const { return received_; }

 private:
  sigset_t stop_set_;
  sigset_t previous_;
  int received_ = 0;
};

// The exit status of a run that a signal cut short: 128 + its number.
constexpr int interrupted_status(int signal_number) { return 128 + signal_number; }

}  // namespace trellic_chaos
