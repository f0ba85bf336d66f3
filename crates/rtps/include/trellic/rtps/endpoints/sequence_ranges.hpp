#pragma once

// A set of sequence numbers kept as disjoint, non-adjacent closed ranges, so
// that marking or testing a span of any width (a GAP over 2^62 numbers, say)
// costs one map operation instead of one per number.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_rtps::sequence_ranges {

using wire_types::SequenceNumber;

class SequenceRanges {
 public:
  void insert(SequenceNumber sn) { insert_range(sn, sn); }
  // Adds every number from first to last inclusive; nothing when first > last.
  void insert_range(SequenceNumber first, SequenceNumber last);
  // Removes every number below sn.
  void erase_below(SequenceNumber sn);
  // Removes every number from first to last inclusive; nothing when first > last.
  void erase_range(SequenceNumber first, SequenceNumber last);
  // Drops the highest runs until at most max_runs remain.
  void keep_lowest_runs(std::size_t max_runs);

  bool contains(SequenceNumber sn) const { return run_end(sn).has_value(); }
  // The last number of the run that holds sn, or nothing when sn is absent.
  std::optional<SequenceNumber> run_end(SequenceNumber sn) const;
  // The lowest number at or above sn that is absent; nothing when every
  // number from sn to the largest sequence number is present.
  std::optional<SequenceNumber> first_absent_from(SequenceNumber sn) const;
  // The lowest number at or above sn that is present; nothing when none is.
  std::optional<SequenceNumber> first_present_from(SequenceNumber sn) const;

  // Number of disjoint runs: what the set costs in memory.
  std::size_t run_count() const { return runs_.size(); }
  // How many numbers the set holds, saturating.
  std::uint64_t count() const;
  bool empty() const { return runs_.empty(); }

  friend bool operator==(const SequenceRanges&, const SequenceRanges&) = default;

 private:
  std::map<SequenceNumber, SequenceNumber> runs_;  // first -> last
};

}  // namespace trellic_rtps::sequence_ranges
