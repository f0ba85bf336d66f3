#pragma once

// How long a receive thread asks its socket without waiting before it blocks
// in the system. Polling pays only where the next datagram comes sooner than
// a sleeping thread is woken (a wake-up also costs the sender several
// microseconds) and where the polling thread has a core to itself; a window
// that passes empty, or one spent queued behind another thread, is processor
// time taken from others for nothing.
//
// So the window follows the gaps between datagrams: it grows (to twice the
// gap it missed at least, up to its limit) while each gap would have fitted
// into a longer window, and drops to zero as soon as a gap exceeds the limit.
// A thread whose peers are idle, slow or send at a steady pace longer than
// the limit sleeps in the system and costs no processor time; one in a fast
// exchange keeps polling.
//
// A poll that lost its core (two looks at the socket far further apart than
// one system call takes) ends its window: the thread blocks for the rest of
// that wait. One such loss now and then is another thread's short turn (a
// timer pass) on a core the poll otherwise has to itself. Losses that come
// close together show that the process has fewer free cores than threads
// that want to run: polling then only delays the threads the datagram is
// for. The thread then blocks for a number of waits that doubles with each
// poll that is preempted again, up to a bound, before it tries a window once
// more; a trial that keeps its core resets the pause.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

namespace trellic_dcps::runtime {

class AdaptivePoll {
 public:
  // The window a short gap first opens.
  static constexpr std::chrono::nanoseconds kFirstWindow = std::chrono::microseconds(10);
  // A look at the socket is one system call of about a microsecond; two
  // looks this far apart mean another thread had the core in between.
  static constexpr std::chrono::nanoseconds kPreemptedLook = std::chrono::microseconds(20);
  // A loss of the core within this many waits of the previous one pauses
  // the polling.
  static constexpr std::uint32_t kCloseLosses = 256;
  // Waits without polling after the first pause, and at most.
  static constexpr std::uint32_t kFirstPause = 16;
  static constexpr std::uint32_t kLongestPause = 4096;

  // The fewest cores on which a process polls: with fewer, the polling
  // thread shares its core with the program's thread that takes what it
  // receives (which waits between takes itself) or with other processes,
  // and only takes their turns.
  static constexpr int kFewestPollingCores = 3;

  // The limit for a process that may run on cores cores (unknown when
  // absent): none on fewer than kFewestPollingCores.
  static std::chrono::nanoseconds limit_for_cores(std::chrono::nanoseconds limit, std::optional<int> cores) {
    return cores && *cores < kFewestPollingCores ? std::chrono::nanoseconds::zero() : limit;
  }

  // A zero limit never polls.
  explicit AdaptivePoll(std::chrono::nanoseconds limit) : limit_(limit) {}

  // Zero: block at once.
  std::chrono::nanoseconds window() const { return paused_waits_ > 0 ? std::chrono::nanoseconds::zero() : window_; }
  std::chrono::nanoseconds limit() const { return limit_; }

  // The socket had nothing queued for gap (polling and blocking together)
  // before the next datagram came, or the receive timed out after gap.
  void waited(std::chrono::nanoseconds gap) {
    if (waits_since_loss_ <= kCloseLosses) ++waits_since_loss_;
    if (paused_waits_ > 0) {
      --paused_waits_;
    } else if (trial_ && window_ > std::chrono::nanoseconds::zero()) {
      // The first poll after the pause kept its core.
      trial_ = false;
      next_pause_ = kFirstPause;
    }
    if (gap > limit_) {
      window_ = std::chrono::nanoseconds::zero();
    } else if (gap > window_) {
      window_ = std::min(limit_, std::max({2 * window_, 2 * gap, kFirstWindow}));
    }
  }

  // Whether two successive looks at the socket, look_gap apart, show that
  // the poll lost its core.
  static bool lost_core(std::chrono::nanoseconds look_gap) { return look_gap > kPreemptedLook; }

  // The poll lost its core. When it lost it within kCloseLosses waits
  // before too, or in the trial after a pause: no polling for the next pause
  // waits (the one in hand included), a pause that doubles each time the
  // first poll after a pause loses its core again.
  void preempted() {
    const bool close_to_last = waits_since_loss_ <= kCloseLosses;
    waits_since_loss_ = 0;
    if (!close_to_last && !trial_) return;
    paused_waits_ = next_pause_;
    next_pause_ = std::min(kLongestPause, 2 * next_pause_);
    trial_ = true;
  }

 private:
  std::chrono::nanoseconds limit_;
  std::chrono::nanoseconds window_{0};
  std::uint32_t paused_waits_ = 0;
  std::uint32_t next_pause_ = kFirstPause;
  // Waits since the poll last lost its core, counted up to past kCloseLosses.
  std::uint32_t waits_since_loss_ = kCloseLosses + 1;
  // Set by a preempted poll: the first window after the pause is a trial.
  bool trial_ = false;
};

}  // namespace trellic_dcps::runtime
