/*
 * Tracks one writer's share of a byte budget held for silent readers, shared through atomic
 * totals. holders counts the shares holding more than zero bytes, and held_bytes is their sum.
 */
#include "trellic/rtps/endpoints/silent_reader_budget.hpp"

#include <utility>

namespace trellic_rtps::silent_reader_budget {

SilentReaderShare::SilentReaderShare(SilentReaderShare&& other) noexcept
    : budget_(std::move(other.budget_)), held_bytes_(std::exchange(other.held_bytes_, 0)) {}

SilentReaderShare& SilentReaderShare::operator=(SilentReaderShare&& other) noexcept {
  if (this == &other) return *this;
  // Releases this share's bytes from its old budget before taking over the other's.
  hold(0);
  budget_ = std::move(other.budget_);
  held_bytes_ = std::exchange(other.held_bytes_, 0);
  return *this;
}

// Returns true only when the total exceeds the limit and this share holds more than the limit
// divided by the holders. Example: a limit of 900 with three holders flags a share above 300.
bool SilentReaderShare::hold(std::uint64_t bytes) {
  if (!budget_ || (bytes == 0 && held_bytes_ == 0)) return false;
  SilentReaderBudget& budget = *budget_;
  std::uint64_t total = budget.held_bytes();
  if (bytes != held_bytes_) {
    if (held_bytes_ == 0) {
      budget.holders_.fetch_add(1, std::memory_order_relaxed);
    } else if (bytes == 0) {
      budget.holders_.fetch_sub(1, std::memory_order_relaxed);
    }
    // Unsigned wrap-around makes one fetch_add serve both directions.
    const std::uint64_t change = bytes - held_bytes_;
    total = budget.held_bytes_.fetch_add(change, std::memory_order_relaxed) + change;
    held_bytes_ = bytes;
  }
  if (bytes == 0 || total <= budget.limit_bytes_) return false;
  // This writer counts itself among the holders, so there is at least one.
  return bytes > budget.limit_bytes_ / budget.holders_.load(std::memory_order_relaxed);
}

}  // namespace trellic_rtps::silent_reader_budget
