#pragma once

// A reliable writer's view of one matched remote reader: where it listens,
// how far it has acknowledged, and the repairs it has asked for.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "crates/rtps/src/wire/wire_types.hpp"

namespace trellic_rtps::reader_proxy {

using wire_types::FragmentNumber;
using wire_types::Guid;
using wire_types::Locator;
using wire_types::SequenceNumber;

// Data representation identifiers a reader can negotiate.
inline constexpr std::int16_t kRepresentationXcdr1 = 0;
inline constexpr std::int16_t kRepresentationXcdr2 = 2;

struct ReaderProxy {
  std::vector<Locator> unicast_locators;
  std::vector<Locator> multicast_locators;
  Guid guid;
  SequenceNumber acked_sn = 0;         // never decreases
  SequenceNumber highest_sent_sn = 0;  // send cursor of new samples
  std::set<SequenceNumber> requested_sns;
  std::map<SequenceNumber, std::set<FragmentNumber>> requested_fragments;
  std::int16_t representation = kRepresentationXcdr2;

  // Raises acked_sn to base - 1 and forgets every request it covers.
  void acked_changes_set(SequenceNumber base);
  // Takes the lowest requested (sn, fragment) pair out of the requests.
  std::optional<std::pair<SequenceNumber, FragmentNumber>> next_requested_fragment();
};

}  // namespace trellic_rtps::reader_proxy
