#include "crates/rtps/src/endpoints/sequence_ranges.hpp"

#include <algorithm>
#include <limits>

namespace trellic_rtps::sequence_ranges {

namespace {
constexpr SequenceNumber kMax = std::numeric_limits<SequenceNumber>::max();
constexpr SequenceNumber kMin = std::numeric_limits<SequenceNumber>::min();
}  // namespace

void SequenceRanges::insert_range(SequenceNumber first, SequenceNumber last) {
  if (first > last) return;
  // Absorb a run that ends at or just before first.
  auto it = runs_.upper_bound(first);
  if (it != runs_.begin()) {
    auto before = std::prev(it);
    if (before->second >= first || before->second == first - 1) {
      first = before->first;
      last = std::max(last, before->second);
      it = runs_.erase(before);
    }
  }
  // Absorb every run that starts inside [first, last + 1].
  while (it != runs_.end() && (last == kMax || it->first <= last + 1)) {
    last = std::max(last, it->second);
    it = runs_.erase(it);
  }
  runs_.emplace(first, last);
}

void SequenceRanges::erase_below(SequenceNumber sn) {
  if (sn == kMin) return;
  auto it = runs_.begin();
  while (it != runs_.end() && it->first < sn) {
    const SequenceNumber last = it->second;
    it = runs_.erase(it);
    if (last >= sn) {
      runs_.emplace(sn, last);
      return;
    }
  }
}

void SequenceRanges::keep_lowest_runs(std::size_t max_runs) {
  while (runs_.size() > max_runs) runs_.erase(std::prev(runs_.end()));
}

std::optional<SequenceNumber> SequenceRanges::run_end(SequenceNumber sn) const {
  auto it = runs_.upper_bound(sn);
  if (it == runs_.begin()) return std::nullopt;
  --it;
  if (it->second < sn) return std::nullopt;
  return it->second;
}

std::optional<SequenceNumber> SequenceRanges::first_absent_from(SequenceNumber sn) const {
  const auto end = run_end(sn);
  if (!end) return sn;
  if (*end == kMax) return std::nullopt;
  return *end + 1;  // runs are never adjacent, so the next number is absent
}

}  // namespace trellic_rtps::sequence_ranges
