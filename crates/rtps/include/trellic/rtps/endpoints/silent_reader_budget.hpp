#pragma once

// What the reliable writers of one owner together keep in their histories
// for silent readers, beside each writer's own bound. The writers report
// their part; past the limit, the writer that sees it gives up what it
// holds for its silent readers. Shared between threads: atomics only.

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

  // Sets this writer's part to bytes; whether all parts together now pass
  // the budget's limit while this one holds something (a writer that holds
  // nothing has nothing to give up).
  bool hold(std::uint64_t bytes);

 private:
  std::shared_ptr<SilentReaderBudget> budget_;
  std::uint64_t held_bytes_ = 0;
};

}  // namespace trellic_rtps::silent_reader_budget
