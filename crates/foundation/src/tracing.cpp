/*
 * Sorts latency samples into decade buckets and keeps a count, sum, minimum, maximum and a count
 * above ten seconds, each of them stopping at its top value instead of wrapping.
 */
#include "trellic/foundation/tracing.hpp"

#include "trellic/foundation/checked.hpp"

namespace trellic_foundation::tracing {

std::size_t Histogram::bucket_index(std::uint64_t ns) {
  // The lowest sample of buckets 1 to 10.
  static constexpr std::uint64_t kThresholds[kBucketCount - 1] = {
      2, 11, 101, 1'001, 10'001, 100'001, 1'000'001, 10'000'001, 100'000'001, 1'000'000'001};
  // The index ends at the number of thresholds not above ns; for example, 150'000 passes six of
  // them (2 through 100'001) and lands in bucket 6.
  std::size_t index = 0;
  while (index < kBucketCount - 1 && ns >= kThresholds[index]) ++index;
  return index;
}

void Histogram::record(std::uint64_t ns) {
  checked::saturating_increment(count);
  sum_ns = checked::saturating_add(sum_ns, ns);
  if (ns < min_ns) min_ns = ns;
  if (ns > max_ns) max_ns = ns;
  checked::saturating_increment(buckets[bucket_index(ns)]);
  // Samples above ten seconds also sit in the last bucket, and this counter tells them apart.
  if (ns > kTenSecondsNs) checked::saturating_increment(above_ten_seconds);
}

}  // namespace trellic_foundation::tracing
