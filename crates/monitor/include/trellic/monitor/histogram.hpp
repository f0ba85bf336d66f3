#pragma once

// A labelled latency histogram series, shared between a registry and the
// callers that record into it.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "trellic/foundation/sync.hpp"
#include "trellic/foundation/tracing.hpp"
#include "trellic/monitor/labels.hpp"

namespace trellic_monitor::histogram {

class LabeledHistogram {
 public:
  // name is a program constant that outlives the series.
  LabeledHistogram(std::string_view name, labels::Labels labels)
      : labels_(std::move(labels)), name_(name), inner_(trellic_foundation::tracing::Histogram(std::string(name))) {}

  // Adds one sample. A poisoned lock drops it.
  void record_ns(std::uint64_t ns);

  // A copy of the counts; an empty histogram carrying the name when the lock
  // is poisoned.
  trellic_foundation::tracing::Histogram snapshot();

  std::string_view name() const { return name_; }
  const labels::Labels& labels() const { return labels_; }

  // The counts' lock, for tests that reproduce a failed holder.
  trellic_foundation::sync::Mutex<trellic_foundation::tracing::Histogram>& inner() { return inner_; }

 private:
  labels::Labels labels_;
  std::string_view name_;
  trellic_foundation::sync::Mutex<trellic_foundation::tracing::Histogram> inner_;
};

}  // namespace trellic_monitor::histogram
