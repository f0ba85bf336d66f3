#pragma once

// A mutex that, when taken, tries for a short while before the thread sleeps.
// The runtime's locks are held for microseconds; a writer and a receive thread
// that meet on one would otherwise pay a sleep and a wake-up, several times
// the time the holder needs.

#include <mutex>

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
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      if (mutex_.try_lock()) return;
      relax_cpu();
    }
    mutex_.lock();
  }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  // A few microseconds of pauses on current processors: longer than the
  // runtime holds its locks, short enough not to matter when it does sleep.
  static constexpr int kAttempts = 100;
  std::mutex mutex_;
};

}  // namespace trellic_foundation::sync
