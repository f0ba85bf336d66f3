#pragma once

// A first-in first-out channel with one sending and one receiving end. A send
// fails once the receiving end is gone, so samples for a reader nobody takes
// from any more are dropped instead of piling up.
//
// The channel counts what it holds in items and in octets (the sender names
// each item's size) against its bounds. Below both bounds it takes the next
// item whatever that item's size, so an item larger than the octet bound
// gets through and the channel holds at most its octet bound plus one item.
// A reliable sender never loses an item: it asks pause_if_full before it lets
// more in, lets in no more than room_with leaves, and stops its source while
// the channel is paused (so the channel holds at most its item bound, and its
// octet bound plus one item); the receiver
// lifts the pause once it has taken the channel down to half its bounds and
// says so once (take_resume_due). A best-effort sender drops the oldest items
// instead, until the channel is below its bounds.
//
// Consumed items can be handed back (recycle) and reused by the sender, so
// that buffers are allocated and freed by the thread that fills them, not
// freed by the consumer's thread.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "trellic/foundation/spinning_mutex.hpp"

namespace trellic_dcps::sample_channel {

struct ChannelBounds {
  std::size_t max_items = std::numeric_limits<std::size_t>::max();
  std::size_t max_bytes = std::numeric_limits<std::size_t>::max();
};

// What a channel holds.
struct ChannelLoad {
  std::size_t items = 0;
  std::size_t bytes = 0;
  friend bool operator==(const ChannelLoad&, const ChannelLoad&) = default;
};

namespace detail {

// Handed-back items kept for reuse, at most this many and this many octets:
// room for the bursts that a consumer sleeping between takes finds, so that
// buffers the sender allocated are seldom released by the consumer's thread
// (which then contends with the sender for the allocator).
inline constexpr std::size_t kMaxSpareItems = 1024;
inline constexpr std::size_t kMaxSpareBytes = 4 * 1048576;

// A growable ring of items: pushing and popping allocate nothing once the
// ring has grown to the channel's working size.
template <typename T>
class Ring {
 public:
  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  void push_back(T item, std::size_t bytes) {
    if (count_ == slots_.size()) grow();
    slots_[(head_ + count_) % slots_.size()] = Slot{std::move(item), bytes};
    ++count_;
  }
  // Only when not empty.
  std::pair<T, std::size_t> pop_front() {
    Slot& slot = slots_[head_];
    head_ = (head_ + 1) % slots_.size();
    --count_;
    std::pair<T, std::size_t> front{std::move(*slot.item), slot.bytes};
    slot.item.reset();
    return front;
  }
  void clear() {
    slots_.clear();
    head_ = 0;
    count_ = 0;
  }

 private:
  struct Slot {
    std::optional<T> item;
    std::size_t bytes = 0;
  };

  void grow() {
    std::vector<Slot> wider(slots_.empty() ? 16 : slots_.size() * 2);
    for (std::size_t i = 0; i < count_; ++i) wider[i] = std::move(slots_[(head_ + i) % slots_.size()]);
    slots_ = std::move(wider);
    head_ = 0;
  }

  std::vector<Slot> slots_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

template <typename T>
struct ChannelState {
  explicit ChannelState(ChannelBounds b) : bounds(b) {}

  // At its bounds with extra items of extra_bytes added: full.
  bool full_with(std::size_t extra_items, std::size_t extra_bytes) const {
    return ring.size() + extra_items >= bounds.max_items || bytes + extra_bytes >= bounds.max_bytes;
  }
  // Below both bounds: takes one more item, whatever its size.
  bool below_bounds() const { return ring.size() < bounds.max_items && bytes < bounds.max_bytes; }
  // After every change of the ring, under the lock: the load as seen without it.
  void publish_load() {
    seen_items.store(ring.size(), std::memory_order_relaxed);
    seen_bytes.store(bytes, std::memory_order_relaxed);
  }
  bool seen_full_with(std::size_t extra_items, std::size_t extra_bytes) const {
    return seen_items.load(std::memory_order_relaxed) + extra_items >= bounds.max_items ||
           seen_bytes.load(std::memory_order_relaxed) + extra_bytes >= bounds.max_bytes;
  }

  // Taken by the receive thread for every hand-over and by a reader that may
  // poll in a loop: a short wait must not put the receive thread to sleep.
  trellic_foundation::sync::SpinningMutex mutex;
  Ring<T> ring;
  std::size_t bytes = 0;
  ChannelBounds bounds;
  bool receiver_alive = true;
  // Read without the lock on every submessage and every poll: the common
  // answers (not full, not paused, nothing queued) take no lock. On a cache
  // line of their own, so that a consumer polling them does not pull the
  // lock and the ring away from the sender at every look.
  alignas(64) std::atomic<std::size_t> seen_items{0};
  std::atomic<std::size_t> seen_bytes{0};
  std::atomic<bool> paused{false};
  std::atomic<bool> resume_due{false};
  alignas(64) std::vector<std::pair<T, std::size_t>> spare;  // with the octets each holds
  std::size_t spare_bytes = 0;
  // spare.size() as seen without the lock.
  std::atomic<std::size_t> seen_spares{0};
};

}  // namespace detail

template <typename T>
class Sender {
  using Lock = std::lock_guard<trellic_foundation::sync::SpinningMutex>;

 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  // Adds the item whatever the bounds; false (and the item dropped) when the
  // receiving end is gone.
  bool send(T item, std::size_t bytes = 0) const {
    Lock hold(state_->mutex);
    if (!state_->receiver_alive) return false;
    push(std::move(item), bytes);
    return true;
  }

  // Adds the item, first dropping the oldest ones while the channel is not
  // below its bounds. Returns how many were dropped.
  std::size_t send_dropping_oldest(T item, std::size_t bytes) const {
    Lock hold(state_->mutex);
    if (!state_->receiver_alive) return 0;
    return push_dropping_oldest(std::move(item), bytes);
  }

  // Every item of items, in order, in one hand-over (size_of gives each
  // one's octets): whatever the bounds, or dropping the oldest. Leaves items
  // empty and returns how many were dropped; with the receiving end gone
  // the items are dropped without being counted.
  template <typename SizeOf>
  std::size_t send_all(std::vector<T>& items, SizeOf size_of, bool drop_oldest) const {
    if (items.empty()) return 0;
    std::size_t dropped = 0;
    {
      Lock hold(state_->mutex);
      if (state_->receiver_alive) {
        for (T& item : items) {
          const std::size_t bytes = size_of(item);
          if (drop_oldest) {
            dropped += push_dropping_oldest(std::move(item), bytes);
          } else {
            push(std::move(item), bytes);
          }
        }
      }
    }
    items.clear();
    return dropped;
  }

  // Pauses the channel when what it holds, with pending_items of
  // pending_bytes about to come, reaches its bounds. True while paused.
  bool pause_if_full(std::size_t pending_items = 0, std::size_t pending_bytes = 0) const {
    if (paused()) return true;
    if (!state_->seen_full_with(pending_items, pending_bytes)) return false;
    Lock hold(state_->mutex);
    if (!state_->paused.load(std::memory_order_relaxed) && state_->receiver_alive &&
        state_->full_with(pending_items, pending_bytes)) {
      state_->paused.store(true, std::memory_order_release);
      state_->resume_due.store(false, std::memory_order_relaxed);
    }
    return state_->paused.load(std::memory_order_relaxed);
  }
  bool paused() const { return state_->paused.load(std::memory_order_acquire); }
  // What the channel takes below its bounds with pending_items of
  // pending_bytes about to come: the items and octets left (0 at or past a
  // bound). Read without the lock, as pause_if_full first reads it.
  ChannelLoad room_with(std::size_t pending_items = 0, std::size_t pending_bytes = 0) const {
    const auto left = [](std::size_t bound, std::size_t used) { return used >= bound ? 0 : bound - used; };
    return {left(state_->bounds.max_items, state_->seen_items.load(std::memory_order_relaxed) + pending_items),
            left(state_->bounds.max_bytes, state_->seen_bytes.load(std::memory_order_relaxed) + pending_bytes)};
  }

  // An item the receiver handed back, to be refilled; none when none waits.
  std::optional<T> reuse() const {
    std::vector<T> one;
    reuse_into(one, 1);
    if (one.empty()) return std::nullopt;
    return std::move(one.front());
  }
  // Up to count handed-back items appended to spares, in one hold of the
  // lock; nothing (and no lock taken) while fewer than at_least wait.
  void reuse_into(std::vector<T>& spares, std::size_t count, std::size_t at_least = 1) const {
    if (state_->seen_spares.load(std::memory_order_relaxed) < std::max<std::size_t>(at_least, 1)) return;
    Lock hold(state_->mutex);
    while (count-- > 0 && !state_->spare.empty()) {
      auto& [item, bytes] = state_->spare.back();
      state_->spare_bytes -= bytes;
      spares.push_back(std::move(item));
      state_->spare.pop_back();
    }
    state_->seen_spares.store(state_->spare.size(), std::memory_order_relaxed);
  }

  ChannelLoad load() const {
    Lock hold(state_->mutex);
    return {state_->ring.size(), state_->bytes};
  }

 private:
  // Under the lock.
  void push(T item, std::size_t bytes) const {
    state_->ring.push_back(std::move(item), bytes);
    state_->bytes += bytes;
    state_->publish_load();
  }
  std::size_t push_dropping_oldest(T item, std::size_t bytes) const {
    std::size_t dropped = 0;
    while (!state_->ring.empty() && !state_->below_bounds()) {
      state_->bytes -= state_->ring.pop_front().second;
      ++dropped;
    }
    push(std::move(item), bytes);
    return dropped;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
class Receiver {
  using Lock = std::lock_guard<trellic_foundation::sync::SpinningMutex>;

 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (!state_) return;
    Lock hold(state_->mutex);
    state_->receiver_alive = false;
    state_->paused.store(false, std::memory_order_release);
    state_->ring.clear();
    state_->bytes = 0;
    state_->publish_load();
    state_->spare.clear();
    state_->seen_spares.store(0, std::memory_order_relaxed);
  }

  // The oldest item, or nothing when none waits; never blocks. When given,
  // resume_due is set as take_resume_due would answer after this take.
  std::optional<T> try_recv(bool* resume_due = nullptr) const {
    if (state_->seen_items.load(std::memory_order_acquire) == 0 &&
        !state_->resume_due.load(std::memory_order_acquire)) {
      if (resume_due != nullptr) *resume_due = false;
      return std::nullopt;
    }
    Lock hold(state_->mutex);
    std::optional<T> item;
    if (!state_->ring.empty()) {
      auto [front, bytes] = state_->ring.pop_front();
      item = std::move(front);
      state_->bytes -= bytes;
      state_->publish_load();
      lift_pause_if_drained();
    }
    if (resume_due != nullptr) *resume_due = state_->resume_due.exchange(false, std::memory_order_acq_rel);
    return item;
  }

  // True once after a take lifted the pause: the sender's source may resume.
  bool take_resume_due() const { return state_->resume_due.exchange(false, std::memory_order_acq_rel); }

  // Hands a consumed item (holding about bytes of buffers) back for reuse;
  // beyond the spare bounds it is released here.
  void recycle(T item, std::size_t bytes) const {
    std::optional<T> unkept;
    Lock hold(state_->mutex);
    keep_spare(std::move(item), bytes, unkept);
  }

  // A consumer that takes one item at a time, in batches: hands every item
  // of spent back for reuse (each with the octets its buffers hold; spent is
  // left empty), then appends the oldest items to taken until it holds
  // max_items or at least max_bytes of them, all in one hold of the lock.
  // True once after this lifted the pause (as take_resume_due). Never blocks.
  bool try_recv_batch(std::vector<T>& taken, std::size_t max_items, std::size_t max_bytes,
                      std::vector<std::pair<T, std::size_t>>& spent) const {
    if (spent.empty() && state_->seen_items.load(std::memory_order_acquire) == 0 &&
        !state_->resume_due.load(std::memory_order_acquire)) {
      return false;
    }
    std::vector<T> unkept;  // released after the lock
    {
      Lock hold(state_->mutex);
      for (auto& [item, bytes] : spent) {
        std::optional<T> beyond_bounds;
        keep_spare(std::move(item), bytes, beyond_bounds);
        if (beyond_bounds) unkept.push_back(std::move(*beyond_bounds));
      }
      std::size_t batch_bytes = 0;
      std::size_t count = 0;
      while (!state_->ring.empty() && count < max_items && batch_bytes < max_bytes) {
        auto [front, bytes] = state_->ring.pop_front();
        taken.push_back(std::move(front));
        state_->bytes -= bytes;
        batch_bytes += bytes;
        ++count;
      }
      if (count > 0) {
        state_->publish_load();
        lift_pause_if_drained();
      }
    }
    spent.clear();
    return state_->resume_due.exchange(false, std::memory_order_acq_rel);
  }

  ChannelLoad load() const {
    Lock hold(state_->mutex);
    return {state_->ring.size(), state_->bytes};
  }

 private:
  // Under the lock, after a take: a paused channel taken down to half its
  // bounds resumes.
  void lift_pause_if_drained() const {
    const ChannelBounds& bounds = state_->bounds;
    if (state_->paused.load(std::memory_order_relaxed) && state_->ring.size() <= bounds.max_items / 2 &&
        state_->bytes <= bounds.max_bytes / 2) {
      state_->paused.store(false, std::memory_order_release);
      state_->resume_due.store(true, std::memory_order_release);
    }
  }
  // Under the lock: keeps item as a spare, or, beyond the spare bounds,
  // moves it to unkept for the caller to release after the lock.
  void keep_spare(T item, std::size_t bytes, std::optional<T>& unkept) const {
    if (!state_->receiver_alive || state_->spare.size() >= detail::kMaxSpareItems ||
        state_->spare_bytes + bytes > detail::kMaxSpareBytes) {
      unkept = std::move(item);
      return;
    }
    state_->spare.emplace_back(std::move(item), bytes);
    state_->spare_bytes += bytes;
    state_->seen_spares.store(state_->spare.size(), std::memory_order_relaxed);
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel(ChannelBounds bounds = {}) {
  auto state = std::make_shared<detail::ChannelState<T>>(bounds);
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace trellic_dcps::sample_channel
