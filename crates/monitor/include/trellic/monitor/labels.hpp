#pragma once

// Label sets and table keys of metric series.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trellic_monitor::labels {

// Label pairs kept sorted by key (byte-wise, a prefix first) with unique keys.
// Keys are program constants that outlive every registry.
class Labels {
 public:
  using Pair = std::pair<std::string_view, std::string>;

  Labels() = default;

  // Replaces the value of an existing key in place, otherwise inserts the
  // pair and keeps the set sorted.
  Labels with(std::string_view key, std::string_view value) &&;
  Labels with(std::string_view key, std::string_view value) const&;

  const std::vector<Pair>& pairs() const { return pairs_; }
  std::size_t size() const { return pairs_.size(); }
  bool empty() const { return pairs_.empty(); }

  friend bool operator==(const Labels&, const Labels&) = default;

 private:
  std::vector<Pair> pairs_;
};

// One series' key: the family name (a program constant) and its labels.
struct MetricKey {
  std::string_view name;
  Labels labels;

  friend bool operator==(const MetricKey&, const MetricKey&) = default;
};

// Hash over the name and every pair, mixed with a per-table seed.
struct MetricKeyHash {
  std::size_t seed = 0;
  std::size_t operator()(const MetricKey& key) const;
};

}  // namespace trellic_monitor::labels
