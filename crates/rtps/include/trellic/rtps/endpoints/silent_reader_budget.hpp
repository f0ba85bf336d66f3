#pragma once

// What the reliable writers of one owner together keep in their histories
// for silent readers, beside each writer's own bound. The writers report
// their part; past the limit, a writer whose part is above an even share of
// it (the limit divided among the writers that hold anything) gives up what
// it holds for its silent readers, and one within its share keeps it. Each
// writer learns it on its own report (its next write or tick). Past the
// limit the largest part is always above that share: the writer holding most
// gives up at its next report, unless another one above its share has
// brought the total back within the limit first, and a writer within its
// share never gives up for the others. Shared between threads: atomics only.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace trellic_rtps::silent_reader_budget {

class SilentReaderBudget {
 public:
  explicit SilentReaderBudget(std::uint64_t limit_bytes) : limit_bytes_(limit_bytes) {}

  std::uint64_t limit_bytes() const { return limit_bytes_; }
  // What all writers' parts come to now.
  std::uint64_t held_bytes() const { return held_bytes_.load(std::memory_order_relaxed); }

 private:
  friend class SilentReaderShare;

  const std::uint64_t limit_bytes_;
  std::atomic<std::uint64_t> held_bytes_{0};
  // The writers whose part is not zero.
  std::atomic<std::uint64_t> holders_{0};
};

// One writer's part of a budget, taken back when the writer goes. Without a
// budget it holds nothing and is never past any limit.
class SilentReaderShare {
 public:
  SilentReaderShare() = default;
  explicit SilentReaderShare(std::shared_ptr<SilentReaderBudget> budget) : budget_(std::move(budget)) {}
  SilentReaderShare(SilentReaderShare&& other) noexcept;
  SilentReaderShare& operator=(SilentReaderShare&& other) noexcept;
  SilentReaderShare(const SilentReaderShare&) = delete;
  SilentReaderShare& operator=(const SilentReaderShare&) = delete;
  ~SilentReaderShare() { hold(0); }

  // Sets this writer's part to bytes; whether this writer is to give up what
  // it holds: all parts together pass the budget's limit and this one is
  // above an even share of it (a writer that holds nothing has nothing to
  // give up, and narrows no other writer's share).
  bool hold(std::uint64_t bytes);

 private:
  std::shared_ptr<SilentReaderBudget> budget_;
  std::uint64_t held_bytes_ = 0;
};

}  // namespace trellic_rtps::silent_reader_budget
