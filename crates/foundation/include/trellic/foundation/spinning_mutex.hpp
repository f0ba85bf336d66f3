#pragma once

// A mutex that, when taken, tries for a short while before the thread sleeps.
// The runtime's locks are held for microseconds; a writer and a receive thread
// that meet on one would otherwise pay a sleep and a wake-up, several times
// the time the holder needs.
//
// While it waits, a thread only reads the lock's word (it tries to take it
// when it sees it free), so the holder keeps the cache line to itself. The
// word says whether a thread may sleep on it: unlocking wakes one only then.

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace trellic_foundation::sync {

// Tells the processor that the thread waits in a loop (a pause or yield
// hint), which frees resources for a sibling thread and saves power.
inline void relax_cpu() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

class SpinningMutex {
 public:
  void lock() {
    if (try_lock()) return;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      relax_cpu();
      if (state_.load(std::memory_order_relaxed) == kFree && try_lock()) return;
    }
    // Marked as possibly waited on before sleeping, so the holder wakes us.
    while (state_.exchange(kWaitedOn, std::memory_order_acquire) != kFree) {
      futex(FUTEX_WAIT_PRIVATE, kWaitedOn);
    }
  }
  bool try_lock() {
    std::uint32_t expected = kFree;
    return state_.compare_exchange_strong(expected, kLocked, std::memory_order_acquire, std::memory_order_relaxed);
  }
  void unlock() {
    if (state_.exchange(kFree, std::memory_order_release) == kWaitedOn) futex(FUTEX_WAKE_PRIVATE, 1);
  }

 private:
  static constexpr std::uint32_t kFree = 0;
  static constexpr std::uint32_t kLocked = 1;
  static constexpr std::uint32_t kWaitedOn = 2;  // locked, and a thread may sleep on it
  // A few microseconds of pauses on current processors: longer than the
  // runtime holds its locks, short enough not to matter when it does sleep.
  static constexpr int kAttempts = 100;

  void futex(int operation, std::uint32_t value) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&state_), operation, value, nullptr, nullptr, 0);
  }

  std::atomic<std::uint32_t> state_{kFree};
};

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

}  // namespace trellic_foundation::sync
