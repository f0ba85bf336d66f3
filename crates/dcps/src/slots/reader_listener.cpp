#include "trellic/dcps/slots/reader_listener.hpp"

#include <utility>

namespace trellic_dcps::runtime {

namespace {

// How many listener calls of each cell the current thread is inside of; a
// listener may call into another reader's listener cell, so this counts per
// thread, not per cell.
thread_local const ReaderListenerCell* calling_cell = nullptr;
thread_local std::uint32_t calling_depth = 0;

}  // namespace

void ReaderListenerCell::call(std::span<const std::uint8_t> payload) {
  if (!installed_.load(std::memory_order_acquire)) return;
  std::shared_ptr<const ReaderListener> listener;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!listener_) return;
    listener = listener_;
    ++in_flight_;
  }
  const ReaderListenerCell* const outer_cell = calling_cell;
  const std::uint32_t outer_depth = calling_depth;
  calling_cell = this;
  calling_depth = outer_cell == this ? outer_depth + 1 : 1;
  struct Finish {
    ReaderListenerCell& cell;
    const ReaderListenerCell* outer_cell;
    std::uint32_t outer_depth;
    ~Finish() {
      calling_cell = outer_cell;
      calling_depth = outer_depth;
      std::lock_guard<std::mutex> hold(cell.mutex_);
      --cell.in_flight_;
      cell.calls_done_.notify_all();
    }
  } finish{*this, outer_cell, outer_depth};
  (*listener)(payload);
}

void ReaderListenerCell::replace(ReaderListener listener) {
  auto installed = listener ? std::make_shared<const ReaderListener>(std::move(listener)) : nullptr;
  // The calls this thread is inside of cannot end while it waits here.
  const std::uint32_t own_calls = calling_cell == this ? calling_depth : 0;
  std::shared_ptr<const ReaderListener> previous;
  {
    std::unique_lock<std::mutex> hold(mutex_);
    previous = std::exchange(listener_, std::move(installed));
    installed_.store(listener_ != nullptr, std::memory_order_release);
    calls_done_.wait(hold, [&] { return in_flight_ <= own_calls; });
  }
  // previous is released here, after every other call of it returned; a
  // call this thread is inside of holds its own share.
}

bool ReaderListenerCell::installed() const { return installed_.load(std::memory_order_acquire); }

}  // namespace trellic_dcps::runtime
