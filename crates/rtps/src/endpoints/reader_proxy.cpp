/*
 * Keeps one remote reader's acknowledgement state in step: an acknowledgement raises acked_sn and
 * drops the sample, fragment and repair requests it covers, while fragment requests are handed out
 * one at a time, lowest first.
 */
#include "trellic/rtps/endpoints/reader_proxy.hpp"

#include <algorithm>

#include "trellic/foundation/checked.hpp"

namespace trellic_rtps::reader_proxy {

void ReaderProxy::acked_changes_set(SequenceNumber base) {
  // The checked subtraction yields nothing when base is the lowest number, so acked_sn stays; an
  // older, lower base never lowers it, yet still prunes.
  const auto acked = trellic_foundation::checked::sub<SequenceNumber>(base, 1);
  if (acked && *acked > acked_sn) acked_sn = *acked;
  requested_sns.erase(requested_sns.begin(), requested_sns.upper_bound(acked_sn));
  requested_fragments.erase(requested_fragments.begin(), requested_fragments.upper_bound(acked_sn));
  if (sample_repair && sample_repair->first <= acked_sn) sample_repair.reset();
}

// Only the lowest and highest such numbers are kept, not each one.
void ReaderProxy::requested_before_its_start(SequenceNumber sn) {
  if (!requested_before_start) {
    requested_before_start = std::pair{sn, sn};
    return;
  }
  auto& [lowest, highest] = *requested_before_start;
  lowest = std::min(lowest, sn);
  highest = std::max(highest, sn);
}

std::optional<std::pair<SequenceNumber, FragmentNumber>> ReaderProxy::next_requested_fragment() {
  if (requested_fragments.empty()) return std::nullopt;
  auto entry = requested_fragments.begin();
  const SequenceNumber sn = entry->first;
  // Each fragment set is non-empty, since an emptied set is erased below.
  const FragmentNumber fragment = *entry->second.begin();
  entry->second.erase(entry->second.begin());
  if (entry->second.empty()) requested_fragments.erase(entry);
  return std::pair{sn, fragment};
}

}  // namespace trellic_rtps::reader_proxy
