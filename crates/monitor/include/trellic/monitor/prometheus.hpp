#pragma once

// Prometheus text exposition (format 0.0.4) of a registry snapshot.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "trellic/foundation/tracing.hpp"
#include "trellic/monitor/labels.hpp"
#include "trellic/monitor/registry.hpp"

namespace trellic_monitor::prometheus {

// One family while it is assembled; each series points into the snapshot.
using CounterSeries = std::vector<const std::pair<labels::MetricKey, std::uint64_t>*>;
using GaugeSeries = std::vector<const std::pair<labels::MetricKey, std::int64_t>*>;
using HistogramSeries =
    std::vector<const std::pair<labels::MetricKey, trellic_foundation::tracing::Histogram>*>;
using MetricGroup = std::variant<CounterSeries, GaugeSeries, HistogramSeries>;

// The finite upper bound of each histogram bucket, in seconds.
inline constexpr std::array<double, trellic_foundation::tracing::Histogram::kBucketCount> LE_BOUNDS = {
    1e-9, 1e-8, 1e-7, 1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 0.1, 1.0, 10.0};

// Families in bytewise name order, separated by one empty line; a name used
// by two kinds keeps the kind seen first (counters, gauges, histograms).
std::string render_prometheus(const registry::RegistrySnapshot& snapshot);

// {k="v",...} in list order, or the empty text for no pairs.
std::string render_labels(const labels::Labels& labels);

// The label block with le="extra" last; extra is written unescaped.
std::string render_labels_with_extra(const labels::Labels& labels, std::string_view extra);

// Backslash, double quote and line feed escaped; everything else unchanged.
std::string escape_label_value(std::string_view value);

// A bucket bound: "1e-09" style for powers of ten, else as format_seconds.
std::string format_bound(double seconds);

// The shortest decimal that reads back as the same double, positional, "0"
// for zero.
std::string format_seconds(double seconds);

}  // namespace trellic_monitor::prometheus
