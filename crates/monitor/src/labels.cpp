/*
 * Builds label sets that stay sorted, one pair at a time, and hashes series keys over the name and
 * each label pair in order.
 */
#include "trellic/monitor/labels.hpp"

#include <algorithm>
#include <functional>

namespace trellic_monitor::labels {

Labels Labels::with(std::string_view key, std::string_view value) && {
  for (auto& pair : pairs_) {
    if (pair.first == key) {
      pair.second.assign(value);
      return std::move(*this);
    }
  }
  pairs_.emplace_back(key, std::string(value));
  // Only the appended pair can be out of place, and stable_sort moves it to its key's position:
  // keys b,d plus c give b,c,d.
  if (pairs_.size() > 1) {
    std::stable_sort(pairs_.begin(), pairs_.end(),
                     [](const Pair& a, const Pair& b) { return a.first < b.first; });
  }
  return std::move(*this);
}

Labels Labels::with(std::string_view key, std::string_view value) const& {
  return Labels(*this).with(key, value);
}

std::size_t MetricKeyHash::operator()(const MetricKey& key) const {
  std::size_t h = seed ^ 0x9E3779B97F4A7C15ull;
  auto mix = [&h](std::string_view part) {
    h ^= std::hash<std::string_view>{}(part) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  };
  mix(key.name);
  // Pairs are mixed in stored order, which the sorted invariant makes identical for equal label
  // sets.
  for (const auto& [k, v] : key.labels.pairs()) {
    mix(k);
    mix(v);
  }
  return h;
}

}  // namespace trellic_monitor::labels
