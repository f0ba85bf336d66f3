#pragma once

// The listener of one local reader, and the calls in flight on it. The
// receive path calls the listener after the reader's slot lock is released;
// replacing or clearing it waits until those calls have returned, so that
// whatever the old listener captured can be freed once the replacement
// returns.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

namespace trellic_dcps::runtime {

using ReaderListener = std::function<void(std::span<const std::uint8_t>)>;

class ReaderListenerCell {
 public:
  // Calls the installed listener, if any, with the payload view.
  void call(std::span<const std::uint8_t> payload);

  // Installs listener (an empty one clears it), then waits for every call in
  // flight on another thread. A listener that replaces itself from inside its
  // own call does not wait for that call.
  void replace(ReaderListener listener);

  bool installed() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable calls_done_;
  std::shared_ptr<const ReaderListener> listener_;
  std::uint32_t in_flight_ = 0;
  // Whether a listener is installed, read without the mutex so that a
  // reader without one (the usual case) pays no lock per sample.
  std::atomic<bool> installed_{false};
};

}  // namespace trellic_dcps::runtime
