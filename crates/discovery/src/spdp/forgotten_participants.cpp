/*
 * Holds the address records of participants dropped from the cache, each until its end time.
 * records_ is keyed by prefix and by_end_ is ordered by end time, and every change updates both.
 * Every public call first drops ended records, so an ended record is never returned.
 */
#include "trellic/discovery/spdp/forgotten_participants.hpp"

namespace trellic_discovery::spdp {

using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::wire_types::GuidPrefix;

void ForgottenParticipants::keep(const GuidPrefix& prefix,
                                 std::shared_ptr<trellic_rtps::participant_sources::ParticipantSources> sources,
                                 RuntimeTime until, RuntimeTime now) {
  drop_ended(now);
  erase(prefix);
  // A zero bound stores nothing, and neither does an end time already reached. Any older record
  // for the prefix was erased either way.
  if (bound_ == 0 || until <= now) return;
  if (records_.size() >= bound_) {
    // When full, the record ending soonest makes room.
    records_.erase(by_end_.begin()->second);
    by_end_.erase(by_end_.begin());
  }
  records_.emplace(prefix, Record{std::move(sources), until});
  by_end_.insert({until, prefix});
}

std::shared_ptr<trellic_rtps::participant_sources::ParticipantSources> ForgottenParticipants::kept(
    const GuidPrefix& prefix, RuntimeTime now) {
  drop_ended(now);
  const auto found = records_.find(prefix);
  return found == records_.end() ? nullptr : found->second.sources;
}

void ForgottenParticipants::erase(const GuidPrefix& prefix) {
  const auto found = records_.find(prefix);
  if (found == records_.end()) return;
  by_end_.erase({found->second.until, prefix});
  records_.erase(found);
}

void ForgottenParticipants::drop_ended(RuntimeTime now) {
  while (!by_end_.empty() && by_end_.begin()->first <= now) {
    records_.erase(by_end_.begin()->second);
    by_end_.erase(by_end_.begin());
  }
}

}  // namespace trellic_discovery::spdp
