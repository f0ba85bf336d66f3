/*
 * Renders a registry snapshot as Prometheus text. Series are grouped into one family per name,
 * each family's series are sorted by labels, and each family is written as an optional HELP line,
 * a TYPE line and its sample lines (several per histogram). Families hold pointers into the
 * snapshot, so the snapshot must outlive the call. Histogram sums are stored in nanoseconds and
 * written in seconds.
 */
#include "trellic/monitor/prometheus.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

#include "trellic/foundation/checked.hpp"

namespace trellic_monitor::prometheus {

namespace {

using trellic_foundation::checked::saturating_add;
using trellic_foundation::checked::saturating_sub;
using trellic_foundation::tracing::Histogram;

constexpr double kNanosecond = 1e-9;

template <typename Series>
void add_series(std::map<std::string_view, MetricGroup>& families, const Series* series) {
  using List = std::vector<const Series*>;
  // try_emplace leaves an existing entry untouched, so the first kind added under a name decides
  // the variant alternative.
  auto [family, created] = families.try_emplace(series->first.name, std::in_place_type<List>);
  // A name already taken by another kind keeps that kind; this series is dropped.
  if (auto* list = std::get_if<List>(&family->second)) list->push_back(series);
}

template <typename Series>
void sort_by_labels(std::vector<const Series*>& list) {
  std::stable_sort(list.begin(), list.end(), [](const Series* a, const Series* b) {
    // Vectors of pairs compare lexicographically by key, then value: {a="1"} sorts before {a="2"},
    // which sorts before {b="0"}, and no labels sort first.
    return a->first.labels.pairs() < b->first.labels.pairs();
  });
}

void append_line(std::string& out, std::string_view name, std::string_view suffix, std::string_view labels,
                 std::string_view value) {
  out.append(name).append(suffix).append(labels).append(" ").append(value).append("\n");
}

void render_histogram(std::string& out, std::string_view name, const labels::Labels& labels,
                      const Histogram& histogram) {
  std::uint64_t running = 0;
  for (std::size_t i = 0; i < Histogram::kBucketCount; ++i) {
    // Buckets hold per-bucket counts; adding them into running makes each line cumulative, as the
    // format requires.
    std::uint64_t in_bucket = histogram.buckets[i];
    // The last bucket holds everything above one second, but its line is
    // bounded at ten seconds: samples beyond that belong to +Inf only.
    if (i == Histogram::kBucketCount - 1) in_bucket = saturating_sub(in_bucket, histogram.above_ten_seconds);
    // Example: a last bucket of 5 with 2 samples above ten seconds adds only 3 to the running
    // total.
    running = saturating_add(running, in_bucket);
    append_line(out, name, "_bucket", render_labels_with_extra(labels, format_bound(LE_BOUNDS[i])),
                std::to_string(running));
  }
  append_line(out, name, "_bucket", render_labels_with_extra(labels, "+Inf"), std::to_string(histogram.count));
  // For example, 1500000000 ns becomes 1.5 seconds and is written "1.5".
  append_line(out, name, "_sum", render_labels(labels),
              format_seconds(static_cast<double>(histogram.sum_ns) * kNanosecond));
  append_line(out, name, "_count", render_labels(labels), std::to_string(histogram.count));
}

struct FamilyRenderer {
  std::string& out;
  std::string_view name;

  void operator()(CounterSeries& list) const {
    out.append("# TYPE ").append(name).append(" counter\n");
    sort_by_labels(list);
    for (const auto* s : list) append_line(out, name, "", render_labels(s->first.labels), std::to_string(s->second));
  }
  void operator()(GaugeSeries& list) const {
    out.append("# TYPE ").append(name).append(" gauge\n");
    sort_by_labels(list);
    for (const auto* s : list) append_line(out, name, "", render_labels(s->first.labels), std::to_string(s->second));
  }
  void operator()(HistogramSeries& list) const {
    out.append("# TYPE ").append(name).append(" histogram\n");
    sort_by_labels(list);
    for (const auto* s : list) render_histogram(out, name, s->first.labels, s->second);
  }
};

}  // namespace

std::string render_prometheus(const registry::RegistrySnapshot& snapshot) {
  std::map<std::string_view, std::string_view> help;
  for (const auto& [name, text] : snapshot.help) help[name] = text;

  // std::map keeps families in bytewise name order, and the order of insertion (counters, gauges,
  // histograms) settles clashes between kinds.
  std::map<std::string_view, MetricGroup> families;
  for (const auto& series : snapshot.counters) add_series(families, &series);
  for (const auto& series : snapshot.gauges) add_series(families, &series);
  for (const auto& series : snapshot.histograms) add_series(families, &series);

  std::string out;
  bool first = true;
  for (auto& [name, group] : families) {
    // The blank line goes between families only, never before the first or after the last.
    if (!first) out.append("\n");
    first = false;
    // A name with no help entry, or with empty help text, gets no HELP line.
    if (auto text = help.find(name); text != help.end() && !text->second.empty()) {
      out.append("# HELP ").append(name).append(" ").append(text->second).append("\n");
    }
    std::visit(FamilyRenderer{out, name}, group);
  }
  return out;
}

std::string render_labels(const labels::Labels& labels) {
  if (labels.empty()) return {};
  std::string out = "{";
  for (const auto& [key, value] : labels.pairs()) {
    // out is just "{" before the first pair, so a comma precedes every later pair: {a="x",b="y"}.
    if (out.size() > 1) out.append(",");
    out.append(key).append("=\"").append(escape_label_value(value)).append("\"");
  }
  out.append("}");
  return out;
}

std::string render_labels_with_extra(const labels::Labels& labels, std::string_view extra) {
  std::string out = render_labels(labels);
  if (out.empty()) {
    out = "{";
  } else {
    // {a="x"} becomes {a="x",le="0.1"}; with no labels the result is {le="+Inf"}.
    out.back() = ',';  // the closing brace gives way to the le pair
  }
  out.append("le=\"").append(extra).append("\"}");
  return out;
}

std::string escape_label_value(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '\\': out.append("\\\\"); break;
      case '"': out.append("\\\""); break;
      case '\n': out.append("\\n"); break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string format_bound(double seconds) {
  if (seconds == 0.0) return "0";
  // Rounding log10 gives the nearest power of ten; a NaN result leaves exponent at 0.
  const double rounded = std::round(std::log10(seconds));
  int exponent = 0;
  if (!std::isnan(rounded)) {
    exponent = static_cast<int>(std::clamp(rounded, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                           static_cast<double>(std::numeric_limits<std::int32_t>::max())));
  }
  // The relative tolerance lets 1e-9, whose double is not exactly ten to the minus nine, count as
  // a power and print as "1e-09", and 10.0 print as "1e+01"; 0.5 fails the test and goes to
  // format_seconds.
  if (std::abs(std::pow(10.0, exponent) - seconds) < seconds * 1e-6) {
    char text[16];
    std::snprintf(text, sizeof text, "1e%+03d", exponent);
    return text;
  }
  return format_seconds(seconds);
}

std::string format_seconds(double seconds) {
  if (seconds == 0.0) return "0";
  // Positional notation of the largest double needs a little over 300 digits.
  char text[512];
  // Fixed format without a precision gives the shortest digits that read back the same: 1e-9 is
  // written "0.000000001".
  const auto result = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed);
  return std::string(text, result.ptr);
}

}  // namespace trellic_monitor::prometheus
