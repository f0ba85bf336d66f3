#pragma once

// Whether a receive thread polls its socket before it blocks: only while
// datagrams keep arriving. A datagram that came within the poll window of a
// blocking receive turns polling on; a poll window that passes empty turns
// it off, so a thread whose peers are idle or slow sleeps in the system and
// costs no processor time.

#include <chrono>

namespace trellic_dcps::runtime {

class AdaptivePoll {
 public:
  // A zero window never polls.
  explicit AdaptivePoll(std::chrono::nanoseconds window) : window_(window) {}

  bool active() const { return active_; }
  std::chrono::nanoseconds window() const { return window_; }
  // The poll window passed without a datagram.
  void came_late() { active_ = false; }
  // A blocking receive returned after blocked.
  void woken_after(std::chrono::nanoseconds blocked) { active_ = window_.count() > 0 && blocked < window_; }

 private:
  std::chrono::nanoseconds window_;
  bool active_ = false;
};

}  // namespace trellic_dcps::runtime
