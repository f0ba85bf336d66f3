#pragma once

// A reliable reader's view of one matched remote writer: where to send
// acknowledgements, the range the writer has announced, and which sequence
// numbers are accounted for (received, or declared irrelevant by a GAP).
// Both sets are kept as ranges, so a GAP or HEARTBEAT spanning any width
// costs constant memory, and the reader keeps them bounded in runs: what
// lies at or below its delivery cursor collapses into one received run, and
// irrelevant marks beyond kMaxIrrelevantRuns runs are forgotten from the top
// (the writer declares them again when asked).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "trellic/rtps/address_rule/announced_sources.hpp"
#include "trellic/rtps/endpoints/sequence_ranges.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_rtps::writer_proxy {

using sequence_ranges::SequenceRanges;
using wire_types::Guid;
using wire_types::Locator;
using wire_types::SequenceNumber;

// Runs the irrelevant set keeps at most: two GAPs' worth of alternating bitmaps.
inline constexpr std::size_t kMaxIrrelevantRuns = 256;

struct WriterProxy {
  std::vector<Locator> unicast_locators;  // acknowledgements go here
  std::vector<Locator> multicast_locators;
  Guid guid;
  SequenceNumber first_available_sn = 1;  // only rises
  SequenceNumber last_available_sn = 0;   // only rises
  SequenceRanges received;
  SequenceRanges irrelevant;
  // False for a writer that offers best effort: nothing it lost is ever
  // repaired, so the reader delivers what arrives and never waits.
  bool reliable = true;
  // The record of the writer's participant, shared with its other proxies,
  // and the writer's own addresses: a datagram from an address that does not
  // speak for them moves nothing (participant_sources.hpp). Empty (matching
  // did not fill it): every address speaks for the writer.
  announced_sources::AnnouncedSources announced_sources;
  // The vendor the writer's participant announced (none: all zero): which
  // form the ACKNACKs that ask it for a HEARTBEAT take (preemptive_acknacks.hpp).
  wire_types::VendorId vendor_id{};

  bool accounted_for(SequenceNumber sn) const { return received.contains(sn) || irrelevant.contains(sn); }
  // The lowest number at or above sn that is neither received nor irrelevant.
  std::optional<SequenceNumber> first_unaccounted_from(SequenceNumber sn) const;
  // How many numbers from first to last are neither received nor irrelevant;
  // costs one step per run of either set in the range.
  std::uint64_t unaccounted_within(SequenceNumber first, SequenceNumber last) const;
  // Up to limit announced numbers that are neither received nor irrelevant, ascending.
  std::vector<SequenceNumber> missing_changes(std::size_t limit) const;
  // The lowest missing announced number; last_available_sn + 1 when none is
  // missing, first_available_sn when the writer announced nothing.
  SequenceNumber acknack_base() const;
};

}  // namespace trellic_rtps::writer_proxy
