/*
 * Guards a tracing histogram with a mutex: recording and copying both lock it, and a poisoned lock
 * drops the sample or yields an empty histogram.
 */
#include "trellic/monitor/histogram.hpp"

#include <string>

namespace trellic_monitor::histogram {

using trellic_foundation::tracing::Histogram;

void LabeledHistogram::record_ns(std::uint64_t ns) {
  auto guard = inner_.lock();
  if (!guard) return;
  (*guard)->record(ns);
}

Histogram LabeledHistogram::snapshot() {
  auto guard = inner_.lock();
  if (!guard) return Histogram(std::string(name_));
  return **guard;
}

}  // namespace trellic_monitor::histogram
