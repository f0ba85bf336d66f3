/*
 * Tests for the Prometheus text renderer: label blocks and escaping, number formatting for bucket
 * bounds and second sums, and whole snapshots rendered as counter, gauge and histogram families.
 * The expected texts fix the layout. Families are separated by one blank line. A HELP line appears
 * only when the name has a series and non-empty text, followed by TYPE and then the series sorted
 * by label list. Histograms are written as cumulative finite buckets followed by +Inf, sum and
 * count lines.
 */
#include "trellic/monitor/prometheus.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

using trellic_foundation::tracing::Histogram;
using trellic_monitor::labels::Labels;
using trellic_monitor::labels::MetricKey;
using trellic_monitor::registry::RegistrySnapshot;
namespace prom = trellic_monitor::prometheus;

namespace {

// The largest uint64, rendered as 18446744073709551615.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

Histogram histogram_of(std::initializer_list<std::uint64_t> samples) {
  // Samples are in nanoseconds. Every histogram built here is named "h", which the expected lines
  // rely on.
  Histogram h("h");
  for (auto ns : samples) h.record(ns);
  return h;
}

// The eleven finite bucket lines of an unlabelled histogram named h.
std::string bucket_lines(const std::uint64_t (&cumulative)[11]) {
  static const char* const kBounds[] = {"1e-09", "1e-08", "1e-07", "1e-06", "1e-05", "1e-04",
                                        "1e-03", "1e-02", "1e-01", "1e+00", "1e+01"};
  std::string out;
  for (int i = 0; i < 11; ++i) {
    out += std::string("h_bucket{le=\"") + kBounds[i] + "\"} " + std::to_string(cumulative[i]) + "\n";
  }
  return out;
}

}  // namespace

TEST(PrometheusLabels, BlocksAndEscapes) {
  const Labels two = Labels().with("topic", "perf.synthetic").with("kind", "writer");
  EXPECT_EQ(prom::render_labels(two), R"({kind="writer",topic="perf.synthetic"})");
  EXPECT_EQ(prom::render_labels_with_extra(two, "+Inf"), R"({kind="writer",topic="perf.synthetic",le="+Inf"})");
  EXPECT_EQ(prom::render_labels_with_extra(Labels(), "+Inf"), R"({le="+Inf"})");
  // An empty label set renders no braces at all.
  EXPECT_EQ(prom::render_labels(Labels()), "");
  // The extra value is written as given.
  EXPECT_EQ(prom::render_labels_with_extra(Labels(), "a\"b"), "{le=\"a\"b\"}");

  const struct {
    std::string value, escaped;
  } cases[] = {
      {"plain", "plain"},
      {"a\"b", "a\\\"b"},
      {"a\\b", "a\\\\b"},
      {"a\nb", "a\\nb"},
      {"\"\\\n", "\\\"\\\\\\n"},
      {"cr\rstays", "cr\rstays"},
      {"gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(prom::escape_label_value(c.value), c.escaped) << c.value;
    EXPECT_EQ(prom::render_labels(Labels().with("k", c.value)), "{k=\"" + c.escaped + "\"}");
  }
}

TEST(PrometheusNumbers, BoundsAndSeconds) {
  const char* const expected_bounds[] = {"1e-09", "1e-08", "1e-07", "1e-06", "1e-05", "1e-04",
                                         "1e-03", "1e-02", "1e-01", "1e+00", "1e+01"};
  for (std::size_t i = 0; i < prom::LE_BOUNDS.size(); ++i) {
    EXPECT_EQ(prom::format_bound(prom::LE_BOUNDS[i]), expected_bounds[i]);
  }
  const struct {
    double value;
    const char* bound;
  } bounds[] = {{0.0, "0"}, {100.0, "1e+02"}, {2.5, "2.5"}, {0.25, "0.25"}, {1e-12, "1e-12"}};
  for (const auto& c : bounds) EXPECT_EQ(prom::format_bound(c.value), c.bound) << c.value;

  const struct {
    std::uint64_t ns;
    const char* seconds;
  } sums[] = {
      {0, "0"},
      {1, "0.000000001"},
      {150'000, "0.00015000000000000001"},
      {2'000'000'000, "2"},
      {1'500'000'000, "1.5"},
  };
  for (const auto& c : sums) EXPECT_EQ(prom::format_seconds(static_cast<double>(c.ns) * 1e-9), c.seconds) << c.ns;
}

TEST(PrometheusRender, CounterAndGaugeFamilies) {
  RegistrySnapshot s;
  s.gauges.emplace_back(MetricKey{"dds_discovery_participants_known", Labels().with("domain_id", "0")}, 3);
  s.counters.emplace_back(MetricKey{"dds_dcps_samples_written_total", Labels().with("topic", "perf.synthetic")}, 42);
  s.help.emplace_back("dds_dcps_samples_written_total", "Synthetisch durch trellic-perf monitor");
  // Help for a name with no series produces no output line.
  s.help.emplace_back("dds_unused", "no series, no line");
  EXPECT_EQ(prom::render_prometheus(s),
            "# HELP dds_dcps_samples_written_total Synthetisch durch trellic-perf monitor\n"
            "# TYPE dds_dcps_samples_written_total counter\n"
            "dds_dcps_samples_written_total{topic=\"perf.synthetic\"} 42\n"
            "\n"
            "# TYPE dds_discovery_participants_known gauge\n"
            "dds_discovery_participants_known{domain_id=\"0\"} 3\n");
}

TEST(PrometheusRender, EmptyAndHelpOnlySnapshotsRenderNothing) {
  RegistrySnapshot s;
  EXPECT_EQ(prom::render_prometheus(s), "");
  s.help.emplace_back("dds_x_total", "text");
  // Help alone never makes a family, so the output stays empty.
  EXPECT_EQ(prom::render_prometheus(s), "");
}

TEST(PrometheusRender, HelpAndValueForms) {
  RegistrySnapshot s;
  s.counters.emplace_back(MetricKey{"a_total", Labels()}, kMax);
  s.gauges.emplace_back(MetricKey{"b", Labels()}, -5);
  s.help.emplace_back("a_total", "first");
  // A later help text for the same name replaces the earlier one. The empty text for b yields no
  // HELP line at all.
  s.help.emplace_back("a_total", "later wins");
  s.help.emplace_back("b", "");
  EXPECT_EQ(prom::render_prometheus(s),
            "# HELP a_total later wins\n# TYPE a_total counter\na_total 18446744073709551615\n"
            "\n# TYPE b gauge\nb -5\n");
}

TEST(PrometheusRender, ANameKeepsTheKindSeenFirst) {
  RegistrySnapshot s;
  s.histograms.emplace_back(MetricKey{"x", Labels()}, histogram_of({1}));
  s.gauges.emplace_back(MetricKey{"x", Labels().with("g", "1")}, 2);
  s.counters.emplace_back(MetricKey{"y", Labels()}, 1);
  s.gauges.emplace_back(MetricKey{"y", Labels().with("g", "1")}, 2);
  // Kinds are claimed in the order counters, gauges, histograms. So x becomes a gauge and its
  // histogram series is dropped, while y stays a counter and its gauge series is dropped.
  EXPECT_EQ(prom::render_prometheus(s),
            "# TYPE x gauge\nx{g=\"1\"} 2\n"
            "\n# TYPE y counter\ny 1\n");
}

TEST(PrometheusRender, SeriesSortedByLabelLists) {
  RegistrySnapshot s;
  for (const auto& labels : {Labels().with("b", "0"), Labels().with("a", "2"), Labels().with("a", "1").with("b", ""),
                             Labels().with("a", "1")}) {
    s.counters.emplace_back(MetricKey{"c_total", labels}, 1);
  }
  // Series sort by label list. {a="1"} comes before {a="1",b=""} because it is a prefix of it.
  // {a="2"} comes before {b="0"} by its first key.
  EXPECT_EQ(prom::render_prometheus(s),
            "# TYPE c_total counter\n"
            "c_total{a=\"1\"} 1\n"
            "c_total{a=\"1\",b=\"\"} 1\n"
            "c_total{a=\"2\"} 1\n"
            "c_total{b=\"0\"} 1\n");
}

TEST(PrometheusRender, HistogramLines) {
  const struct {
    const char* what;
    Histogram histogram;
    std::uint64_t cumulative[11];
    std::string tail;
  } cases[] = {
      {"no samples", histogram_of({}), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "h_bucket{le=\"+Inf\"} 0\nh_sum 0\nh_count 0\n"},
      {"one of 150 us", histogram_of({150'000}), {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1},
       "h_bucket{le=\"+Inf\"} 1\nh_sum 0.00015000000000000001\nh_count 1\n"},
      // Samples above ten seconds count toward +Inf only.
      {"beyond the last bound", histogram_of({1, 2'000'000'000, 10'000'000'000, 10'000'000'001}),
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3}, "h_bucket{le=\"+Inf\"} 4\nh_sum 22.000000002\nh_count 4\n"},
  };
  for (const auto& c : cases) {
    RegistrySnapshot s;
    s.histograms.emplace_back(MetricKey{"h", Labels()}, c.histogram);
    EXPECT_EQ(prom::render_prometheus(s), "# TYPE h histogram\n" + bucket_lines(c.cumulative) + c.tail) << c.what;
  }
}

TEST(PrometheusRender, RunningTotalsSaturate) {
  Histogram h("h");
  h.buckets[2] = kMax - 1;
  h.buckets[5] = 5;
  h.count = kMax;
  RegistrySnapshot s;
  s.histograms.emplace_back(MetricKey{"h", Labels()}, h);
  // Running totals saturate instead of wrapping: kMax-1 plus 5 clamps to kMax. With sum_ns left at
  // 0, h_sum prints 0.
  const std::uint64_t cumulative[11] = {0, 0, kMax - 1, kMax - 1, kMax - 1, kMax, kMax, kMax, kMax, kMax, kMax};
  EXPECT_EQ(prom::render_prometheus(s), "# TYPE h histogram\n" + bucket_lines(cumulative) +
                                            "h_bucket{le=\"+Inf\"} 18446744073709551615\nh_sum 0\n"
                                            "h_count 18446744073709551615\n");
}

TEST(PrometheusRender, LabelledHistogramCarriesLabelsOnEveryLine) {
  RegistrySnapshot s;
  s.histograms.emplace_back(MetricKey{"h", Labels().with("topic", "t")}, histogram_of({1}));
  const std::string text = prom::render_prometheus(s);
  // On every bucket line the series labels come first and le comes last. The sum and count lines
  // carry the labels without le.
  EXPECT_NE(text.find("h_bucket{topic=\"t\",le=\"1e-09\"} 1\n"), std::string::npos);
  EXPECT_NE(text.find("h_bucket{topic=\"t\",le=\"+Inf\"} 1\n"), std::string::npos);
  EXPECT_NE(text.find("h_sum{topic=\"t\"} 0.000000001\nh_count{topic=\"t\"} 1\n"), std::string::npos);
}
