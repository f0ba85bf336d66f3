#pragma once

// Decade latency histogram over nanoseconds.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace trellic_foundation::tracing {

// Counts samples in eleven decade buckets: bucket 0 holds v <= 1 ns, bucket i
// (1..9) holds 10^(i-1) < v <= 10^i ns, bucket 10 everything above one second.
// Buckets are not cumulative. Every count and the sum saturate at 2^64 - 1.
// A plain value: copies are independent.
struct Histogram {
  static constexpr std::size_t kBucketCount = 11;
  static constexpr std::uint64_t kTenSecondsNs = 10'000'000'000;

  explicit Histogram(std::string metric_name = {}) : name(std::move(metric_name)) {}

  // Adds one sample; allocates nothing.
  void record(std::uint64_t ns);

  // The bucket a sample of ns nanoseconds lands in.
  static std::size_t bucket_index(std::uint64_t ns);

  friend bool operator==(const Histogram&, const Histogram&) = default;

  std::string name;
  std::uint64_t count = 0;
  std::uint64_t sum_ns = 0;
  std::uint64_t min_ns = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t max_ns = 0;
  std::array<std::uint64_t, kBucketCount> buckets{};
  // The part of the last bucket above ten seconds: the exposition's last
  // finite bound is ten seconds, and its cumulative count must leave these out.
  std::uint64_t above_ten_seconds = 0;
};

}  // namespace trellic_foundation::tracing
