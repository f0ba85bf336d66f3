/*
 * Holds one labelled gauge series: set overwrites the value with a relaxed atomic store and get
 * reads the latest, so among concurrent setters the last store wins.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <string_view>

#include "trellic/monitor/labels.hpp"

namespace trellic_monitor::gauge {

// A series that holds the last value stored.
class Gauge {
 public:
  Gauge(std::string_view name, labels::Labels labels) : labels_(std::move(labels)), name_(name) {}

  void set(std::int64_t value) { value_.store(value, std::memory_order_relaxed); }
  std::int64_t get() const { return value_.load(std::memory_order_relaxed); }

  std::string_view name() const { return name_; }
  const labels::Labels& labels() const { return labels_; }

 private:
  labels::Labels labels_;
  std::string_view name_;
  std::atomic<std::int64_t> value_{0};
};

}  // namespace trellic_monitor::gauge
