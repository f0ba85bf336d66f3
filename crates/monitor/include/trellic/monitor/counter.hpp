/*
 * Holds one labelled counter series whose value only moves up through atomic additions. Name and
 * labels are fixed at construction for the exposition side, while any thread may call inc or add
 * without a lock.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "trellic/monitor/labels.hpp"

namespace trellic_monitor::counter {

// A monotonically increasing series. Updates are single relaxed atomic
// additions that wrap at 2^64.
class Counter {
 public:
  Counter(std::string_view name, labels::Labels labels) : labels_(std::move(labels)), name_(name) {}

  void inc() { value_.fetch_add(1, std::memory_order_relaxed); }
  void add(std::uint64_t amount) { value_.fetch_add(amount, std::memory_order_relaxed); }
  std::uint64_t get() const { return value_.load(std::memory_order_relaxed); }

  std::string_view name() const { return name_; }
  const labels::Labels& labels() const { return labels_; }

 private:
  labels::Labels labels_;
  std::string_view name_;
  std::atomic<std::uint64_t> value_{0};
};

}  // namespace trellic_monitor::counter
