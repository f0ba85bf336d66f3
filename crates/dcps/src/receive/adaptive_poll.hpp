#pragma once

// How long a receive thread asks its socket without waiting before it blocks
// in the system. Polling pays only where the next datagram comes sooner than
// a sleeping thread is woken (a wake-up also costs the sender several
// microseconds); a window that passes empty is processor time spent for
// nothing. So the window follows the gaps between datagrams: it grows (to
// twice the gap it missed at least, up to its limit) while each gap would
// have fitted into a longer window, and drops to zero as soon as a gap
// exceeds the limit. A thread whose peers are idle, slow or send at a steady
// pace longer than the limit (a writer's thread that handles
// acknowledgements, say) sleeps in the system and costs no processor time;
// one in a fast exchange keeps polling.

#include <algorithm>
#include <chrono>

namespace trellic_dcps::runtime {

class AdaptivePoll {
 public:
  // The window a short gap first opens.
  static constexpr std::chrono::nanoseconds kFirstWindow = std::chrono::microseconds(10);

  // A zero limit never polls.
  explicit AdaptivePoll(std::chrono::nanoseconds limit) : limit_(limit) {}

  // Zero: block at once.
  std::chrono::nanoseconds window() const { return window_; }
  std::chrono::nanoseconds limit() const { return limit_; }

  // The socket had nothing queued for gap (polling and blocking together)
  // before the next datagram came, or the receive timed out after gap.
  void waited(std::chrono::nanoseconds gap) {
    if (gap > limit_) {
      window_ = std::chrono::nanoseconds::zero();
    } else if (gap > window_) {
      window_ = std::min(limit_, std::max({2 * window_, 2 * gap, kFirstWindow}));
    }
  }

 private:
  std::chrono::nanoseconds limit_;
  std::chrono::nanoseconds window_{0};
};

}  // namespace trellic_dcps::runtime
