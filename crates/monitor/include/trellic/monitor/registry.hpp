#pragma once

// The process-wide store of named, labelled metric series.
//
// Series are obtained once (get-or-create) and then updated lock-free through
// the shared handle. Each of the four tables has its own lock; a table whose
// lock holder failed stays poisoned, and then hands out fresh series that are
// registered nowhere instead of failing.

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "trellic/foundation/sync.hpp"
#include "trellic/foundation/tracing.hpp"
#include "trellic/monitor/counter.hpp"
#include "trellic/monitor/gauge.hpp"
#include "trellic/monitor/labels.hpp"

namespace trellic_monitor::histogram {
class LabeledHistogram;
}

namespace trellic_monitor::registry {

using counter::Counter;
using gauge::Gauge;
using histogram::LabeledHistogram;
using labels::Labels;
using labels::MetricKey;
using labels::MetricKeyHash;

template <typename Series>
using SeriesTable = std::unordered_map<MetricKey, std::shared_ptr<Series>, MetricKeyHash>;
using HelpTable = std::unordered_map<std::string_view, std::string_view>;

// A point-in-time copy of a registry that holds no reference into it. The
// lists follow the tables' internal order.
struct RegistrySnapshot {
  std::vector<std::pair<MetricKey, std::uint64_t>> counters;
  std::vector<std::pair<MetricKey, std::int64_t>> gauges;
  std::vector<std::pair<MetricKey, trellic_foundation::tracing::Histogram>> histograms;
  std::vector<std::pair<std::string_view, std::string_view>> help;
};

class Registry {
 public:
  Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // name and help are program constants that outlive the registry.
  std::shared_ptr<Counter> counter(std::string_view name, Labels labels);
  std::shared_ptr<Gauge> gauge(std::string_view name, Labels labels);
  std::shared_ptr<LabeledHistogram> histogram(std::string_view name, Labels labels);
  void set_help(std::string_view name, std::string_view help);

  // Reads the tables one after the other, never holding two table locks; a
  // poisoned table gives an empty list. Not atomic across tables.
  RegistrySnapshot snapshot();

  // Tables, for the exposition side (snapshots) and tests.
  trellic_foundation::sync::Mutex<SeriesTable<Counter>>& counters() { return counters_; }
  trellic_foundation::sync::Mutex<SeriesTable<Gauge>>& gauges() { return gauges_; }
  trellic_foundation::sync::Mutex<SeriesTable<LabeledHistogram>>& histograms() { return histograms_; }
  trellic_foundation::sync::Mutex<HelpTable>& help() { return help_; }

 private:
  trellic_foundation::sync::Mutex<SeriesTable<Counter>> counters_;
  trellic_foundation::sync::Mutex<SeriesTable<Gauge>> gauges_;
  trellic_foundation::sync::Mutex<SeriesTable<LabeledHistogram>> histograms_;
  trellic_foundation::sync::Mutex<HelpTable> help_;
};

// The process-wide registry: created on first access, never released before
// the process ends. DEFAULT_REGISTRY.get() hands out a share of it.
struct DefaultRegistrySlot {
  std::shared_ptr<Registry> get() const;
};
inline constexpr DefaultRegistrySlot DEFAULT_REGISTRY{};

}  // namespace trellic_monitor::registry
