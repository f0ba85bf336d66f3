/*
 * Finds which of a remote writer's announced sequence numbers the reader still lacks by walking
 * the received and irrelevant range sets together. first_unaccounted_from is the building block:
 * missing_changes collects its results one at a time within the announced range,
 * unaccounted_within counts whole runs of them between two numbers, and acknack_base takes the
 * first one as the acknowledgement's base.
 */
#include "trellic/rtps/endpoints/writer_proxy.hpp"

#include <algorithm>

#include "trellic/foundation/checked.hpp"

namespace trellic_rtps::writer_proxy {

std::optional<SequenceNumber> WriterProxy::first_unaccounted_from(SequenceNumber sn) const {
  // Each round steps over one run of either set, so it ends after at most as
  // many rounds as the sets hold runs.
  while (true) {
    const auto past_received = received.first_absent_from(sn);
    if (!past_received) return std::nullopt;
    const auto past_both = irrelevant.first_absent_from(*past_received);
    if (!past_both) return std::nullopt;
    // If irrelevant lacks the same number received lacks, neither set holds it; otherwise search
    // again past the irrelevant run. For example, with received holding 1 to 3 and irrelevant
    // holding 4 to 6, a search from 1 gives 4, then 7.
    if (*past_both == *past_received) return past_both;
    sn = *past_both;
  }
}

std::uint64_t WriterProxy::unaccounted_within(SequenceNumber first, SequenceNumber last) const {
  std::uint64_t count = 0;
  while (first <= last) {
    const auto begin = first_unaccounted_from(first);
    if (!begin || *begin > last) break;
    // The unaccounted run ends before the next number either set holds.
    SequenceNumber end = last;
    for (const auto& set : {&received, &irrelevant}) {
      if (const auto present = set->first_present_from(*begin); present && *present - 1 < end) end = *present - 1;
    }
    count += static_cast<std::uint64_t>(end - *begin) + 1;
    // Stopping at last keeps end + 1 from being computed past the requested range.
    if (end == last) break;
    first = end + 1;
  }
  return count;
}

std::vector<SequenceNumber> WriterProxy::missing_changes(std::size_t limit) const {
  std::vector<SequenceNumber> missing;
  SequenceNumber from = first_available_sn;
  while (missing.size() < limit && from <= last_available_sn) {
    const auto sn = first_unaccounted_from(from);
    if (!sn || *sn > last_available_sn) break;
    missing.push_back(*sn);
    // Stopping here means sn + 1 is never taken past the announced end.
    if (*sn == last_available_sn) break;
    from = *sn + 1;
  }
  return missing;
}

SequenceNumber WriterProxy::acknack_base() const {
  // When nothing has been announced (first above last), there is nothing to miss.
  if (first_available_sn > last_available_sn) return first_available_sn;
  const auto sn = first_unaccounted_from(first_available_sn);
  if (sn && *sn <= last_available_sn) return *sn;
  return trellic_foundation::checked::saturating_add<SequenceNumber>(last_available_sn, 1);
}

}  // namespace trellic_rtps::writer_proxy
