/*
 * Keeps a set of sequence numbers as disjoint, non-adjacent runs in an ordered map from each run's
 * first number to its last. Inserts merge runs that touch, and erases split runs, so the run
 * holding a number is found with one upper_bound and one step back. count sums the run widths and
 * saturates at the 64-bit maximum.
 */
#include "trellic/rtps/endpoints/sequence_ranges.hpp"

#include <algorithm>
#include <limits>

namespace trellic_rtps::sequence_ranges {

namespace {
constexpr SequenceNumber kMax = std::numeric_limits<SequenceNumber>::max();
constexpr SequenceNumber kMin = std::numeric_limits<SequenceNumber>::min();
}  // namespace

void SequenceRanges::insert_range(SequenceNumber first, SequenceNumber last) {
  if (first > last) return;
  // The run that holds first or ends just before it grows in place (the
  // common case: a delivery cursor moving up), else a new run starts.
  auto it = runs_.upper_bound(first);
  std::map<SequenceNumber, SequenceNumber>::iterator run;
  // Example: with runs {1..5}, inserting 6..9 finds the run starting at 1, which ends at first -
  // 1. That run grows to 1..9 without a new node.
  if (it != runs_.begin() && (std::prev(it)->second >= first || std::prev(it)->second == first - 1)) {
    run = std::prev(it);
    run->second = std::max(run->second, last);
  } else {
    run = runs_.emplace_hint(it, first, last);
  }
  // Absorb every later run that starts inside it or just after it.
  auto next = std::next(run);
  // At kMax the run cannot grow and run->second + 1 would overflow, so every later run is
  // absorbed.
  while (next != runs_.end() && (run->second == kMax || next->first <= run->second + 1)) {
    run->second = std::max(run->second, next->second);
    next = runs_.erase(next);
  }
}

void SequenceRanges::erase_below(SequenceNumber sn) {
  if (sn == kMin) return;
  auto it = runs_.begin();
  while (it != runs_.end() && it->first < sn) {
    const SequenceNumber last = it->second;
    it = runs_.erase(it);
    // A run that straddles sn keeps its part from sn upward. No later run can start below sn, so
    // the loop stops.
    if (last >= sn) {
      runs_.emplace(sn, last);
      return;
    }
  }
}

void SequenceRanges::erase_range(SequenceNumber first, SequenceNumber last) {
  if (first > last) return;
  auto it = runs_.upper_bound(first);
  if (it != runs_.begin() && std::prev(it)->second >= first) it = std::prev(it);
  while (it != runs_.end() && it->first <= last) {
    const SequenceNumber run_first = it->first;
    const SequenceNumber run_last = it->second;
    it = runs_.erase(it);
    // Example: run 1..10 with erase_range(4, 6) leaves 1..3 and 7..10.
    if (run_first < first) runs_.emplace(run_first, first - 1);
    if (run_last > last) {
      runs_.emplace(last + 1, run_last);
      return;
    }
  }
}

std::uint64_t SequenceRanges::count() const {
  std::uint64_t total = 0;
  for (const auto& [first, last] : runs_) {
    // A run covering the whole 64-bit range wraps its width to 0, which is also treated as
    // saturated.
    const std::uint64_t width = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first) + 1;
    total = width == 0 || total + width < total ? std::numeric_limits<std::uint64_t>::max() : total + width;
  }
  return total;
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

std::optional<SequenceNumber> SequenceRanges::first_present_from(SequenceNumber sn) const {
  if (contains(sn)) return sn;
  const auto it = runs_.upper_bound(sn);
  if (it == runs_.end()) return std::nullopt;
  return it->first;
}

}  // namespace trellic_rtps::sequence_ranges
