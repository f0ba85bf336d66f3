#pragma once

// A reliable reader's view of one matched remote writer: where to send
// acknowledgements, the range the writer has announced, and which sequence
// numbers are accounted for (received, or declared irrelevant by a GAP).
// Both sets are kept as ranges, so a GAP or HEARTBEAT spanning any width
// costs constant memory.

#include <cstddef>
#include <optional>
#include <vector>

#include "crates/rtps/src/endpoints/sequence_ranges.hpp"
#include "crates/rtps/src/wire/wire_types.hpp"

namespace trellic_rtps::writer_proxy {

using sequence_ranges::SequenceRanges;
using wire_types::Guid;
using wire_types::Locator;
using wire_types::SequenceNumber;

struct WriterProxy {
  std::vector<Locator> unicast_locators;  // acknowledgements go here
  std::vector<Locator> multicast_locators;
  Guid guid;
  SequenceNumber first_available_sn = 1;  // only rises
  SequenceNumber last_available_sn = 0;   // only rises
  SequenceRanges received;
  SequenceRanges irrelevant;

  bool accounted_for(SequenceNumber sn) const { return received.contains(sn) || irrelevant.contains(sn); }
  // The lowest number at or above sn that is neither received nor irrelevant.
  std::optional<SequenceNumber> first_unaccounted_from(SequenceNumber sn) const;
  // Up to limit announced numbers that are neither received nor irrelevant, ascending.
  std::vector<SequenceNumber> missing_changes(std::size_t limit) const;
  // The lowest missing announced number; last_available_sn + 1 when none is
  // missing, first_available_sn when the writer announced nothing.
  SequenceNumber acknack_base() const;
};

}  // namespace trellic_rtps::writer_proxy
