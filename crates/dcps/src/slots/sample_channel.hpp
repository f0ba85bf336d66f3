#pragma once

// An unbounded first-in first-out channel with one sending and one receiving
// end. A send fails once the receiving end is gone, so samples for a reader
// nobody takes from any more are dropped instead of piling up.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "crates/foundation/src/spinning_mutex.hpp"

namespace trellic_dcps::sample_channel {

namespace detail {

template <typename T>
struct ChannelState {
  // Taken by the receive thread for every sample and by a reader that may
  // poll in a loop: a short wait must not put the receive thread to sleep.
  trellic_foundation::sync::SpinningMutex mutex;
  std::deque<T> items;
  bool receiver_alive = true;
};

}  // namespace detail

template <typename T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  // False (and the item dropped) when the receiving end is gone.
  bool send(T item) const {
    std::lock_guard<trellic_foundation::sync::SpinningMutex> hold(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->items.push_back(std::move(item));
    return true;
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (!state_) return;
    std::lock_guard<trellic_foundation::sync::SpinningMutex> hold(state_->mutex);
    state_->receiver_alive = false;
    state_->items.clear();
  }

  // The oldest item, or nothing when none waits; never blocks.
  std::optional<T> try_recv() const {
    std::lock_guard<trellic_foundation::sync::SpinningMutex> hold(state_->mutex);
    if (state_->items.empty()) return std::nullopt;
    T item = std::move(state_->items.front());
    state_->items.pop_front();
    return item;
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace trellic_dcps::sample_channel
