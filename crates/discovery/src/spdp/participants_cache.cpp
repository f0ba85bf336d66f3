/*
 * Keeps the remote participants heard through SPDP, keyed by GUID prefix, up to kMaxParticipants.
 * Next to participants_ it keeps by_standing_, a set whose first element is the entry least worth
 * keeping. Every change that can alter standing goes through restand, so the two containers stay
 * in step. insert uses the departure memory to drop stale announcements and each participant's
 * address record to refuse announcements from strangers' addresses. A displaced participant leaves
 * its address record in forgotten_, so it is judged by that record when it returns.
 */
#include "trellic/discovery/spdp/participants_cache.hpp"

#include <cstdint>
#include <memory>
#include <utility>

#include "discovery_metrics.hpp"
#include "trellic/foundation/checked.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"

namespace trellic_discovery::spdp {

namespace {

using trellic_rtps::participant_sources::Verdict;

// When a lease that began at since ends; never for an infinite one.
RuntimeTime lease_end(const ParticipantBuiltinTopicData& data, RuntimeTime since) {
  const auto lease = lease_of(data);
  // The sum is checked before adding. A lease that would carry past RuntimeTime::max stops there,
  // the same value an infinite lease gets.
  if (!lease || since > RuntimeTime::max() - *lease) return RuntimeTime::max();
  return since + std::chrono::duration_cast<RuntimeTime::duration>(*lease);
}

}  // namespace

DiscoveredParticipantsCache::Standing DiscoveredParticipantsCache::standing_of(
    const DiscoveredParticipant& participant) {
  // Standing is the time until which an entry is protected from displacement. A participant that
  // delivers is always protected. One heard from its own address and answered is protected until
  // its lease from that hearing ends: heard at 100 with a 30 s lease, it stands until 100 + 30 s.
  // Any other participant is never protected.
  RuntimeTime until = RuntimeTime::min();
  if (participant.delivers) {
    until = RuntimeTime::max();
  } else if (participant.heard_from_own_at && participant.contact.answered()) {
    until = lease_end(participant.data, *participant.heard_from_own_at);
  }
  return {until, participant.last_seen, participant.data.guid.prefix};
}

template <typename Change>
void DiscoveredParticipantsCache::restand(DiscoveredParticipant& participant, Change change) {
  // The old standing is erased before the change because it is computed from fields the change may
  // alter; after the change it could no longer be found.
  by_standing_.erase(standing_of(participant));
  change(participant);
  by_standing_.insert(standing_of(participant));
}

bool DiscoveredParticipantsCache::make_room(RuntimeTime now, Inserted& inserted) {
  // Below the bound nothing is displaced.
  if (participants_.size() < kMaxParticipants || by_standing_.empty()) return true;
  const auto& [until, last_seen, victim] = *by_standing_.begin();
  // by_standing_ begins with the lowest standing, so a protected first entry means every entry is
  // protected. The newcomer is then refused instead of displacing anyone.
  if (until > now) {
    trellic_rtps::metrics::count_refusal(trellic_rtps::metrics::Refusal::kParticipantBound);
    refused_at_bound_ = trellic_foundation::checked::saturating_add<std::uint64_t>(refused_at_bound_, 1);
    return false;
  }
  trellic_rtps::metrics::count_refusal(trellic_rtps::metrics::Refusal::kParticipantDisplaced);
  const GuidPrefix prefix = victim;
  const auto entry = participants_.find(prefix);
  // The displaced participant's address record is kept until its lease would end, counted from
  // now. If it announces again, it is judged by the addresses it had.
  forgotten_.keep(prefix, entry->second.sources, lease_end(entry->second.data, now), now);
  by_standing_.erase(by_standing_.begin());
  participants_.erase(entry);
  displaced_ = trellic_foundation::checked::saturating_add<std::uint64_t>(displaced_, 1);
  inserted.displaced = prefix;
  return true;
}

DiscoveredParticipantsCache::Inserted DiscoveredParticipantsCache::insert(
    DiscoveredParticipant participant, RuntimeTime now, const std::optional<trellic_rtps::wire_types::Locator>& from) {
  const GuidPrefix key = participant.data.guid.prefix;
  participant.last_seen = now;
  // An announcement at or below the sequence of a recently noted departure predates that departure
  // and is dropped.
  if (departures_.outweighs(key, participant.sequence, now)) {
    trellic_rtps::metrics::count_refusal(trellic_rtps::metrics::Refusal::kStaleAnnouncement);
    return {.stale = true};
  }
  if (const auto known = participants_.find(key); known != participants_.end()) {
    // A known participant is judged against its stored address record before anything of it is
    // replaced.
    const Verdict verdict = known->second.sources->judge(from);
    if (!trellic_rtps::participant_sources::admitted(verdict)) {
      trellic_rtps::participant_sources::count_if_refused(verdict);
      return {.refused = true};
    }
    // Contact state, delivery and the address record carry over from the stored entry. The rest
    // comes from this announcement.
    participant.contact = known->second.contact;
    participant.delivers = known->second.delivers;
    // heard_from_own_at moves forward only when this announcement came from one of the
    // participant's own addresses.
    participant.heard_from_own_at = verdict == Verdict::kOwn ? now : known->second.heard_from_own_at;
    participant.sources = std::move(known->second.sources);
    // Taken from an address nothing proves to be its own, the announcement
    // adds no address: a stranger's, let through while the participant was
    // never heard from its own, would otherwise speak for it from then on.
    if (verdict == Verdict::kOwn || verdict == Verdict::kNoAddress) {
      participant.sources->replace(announced_unicast_locators(participant.data));
    }
    restand(known->second, [&](DiscoveredParticipant& entry) { entry = std::move(participant); });
    return {};
  }
  // One given up at the bound is judged by the record it left: from a
  // stranger's address it is refused, or at least adds no address.
  const auto kept = forgotten_.kept(key, now);
  participant.sources =
      kept ? kept : std::make_shared<ParticipantSources>(announced_unicast_locators(participant.data));
  // An announcement from an address it announced shows it is heard from
  // its own; one from an address that names no sender speaks for no one.
  const Verdict first = kept ? kept->would_judge(from) : participant.sources->would_judge(from);
  if (!trellic_rtps::participant_sources::admitted(first)) {
    trellic_rtps::participant_sources::count_if_refused(first);
    return {.refused = true};
  }
  Inserted inserted{.is_new = true};
  // Room is made only after the address check, so a refused announcement never displaces anyone.
  if (!make_room(now, inserted)) return {.refused = true, .full = true};
  // A kept record is taken back out of forgotten_. It is refreshed with the announced addresses
  // under the same rule that applies to a known participant.
  if (kept) {
    forgotten_.erase(key);
    if (first == Verdict::kOwn || first == Verdict::kNoAddress) {
      participant.sources->replace(announced_unicast_locators(participant.data));
    }
  }
  (void)participant.sources->judge(from);
  participant.contact = FirstContact{};
  participant.delivers = false;
  participant.heard_from_own_at = first == Verdict::kOwn ? std::optional<RuntimeTime>(now) : std::nullopt;
  // The standing is inserted before the participant is moved into the map, because standing_of
  // reads the participant.
  by_standing_.insert(standing_of(participant));
  participants_.emplace(key, std::move(participant));
  update_gauge();
  return inserted;
}

bool DiscoveredParticipantsCache::touch(const Sender& sender, RuntimeTime now) {
  const auto known = participants_.find(sender.prefix);
  if (known == participants_.end()) return false;
  const Verdict verdict = known->second.sources->judge(sender.address);
  if (!trellic_rtps::participant_sources::admitted(verdict)) return false;
  DiscoveredParticipant& entry = known->second;
  // heard_from_own_at only moves forward. When neither time would change, restand is skipped,
  // which spares an erase and insert of the standing.
  const bool own = verdict == Verdict::kOwn && (!entry.heard_from_own_at || now > *entry.heard_from_own_at);
  if (now > entry.last_seen || own) {
    restand(entry, [&](DiscoveredParticipant& changed) {
      if (now > changed.last_seen) changed.last_seen = now;
      if (own) changed.heard_from_own_at = now;
    });
  }
  return true;
}

bool DiscoveredParticipantsCache::admits(const Sender& sender) {
  const auto known = participants_.find(sender.prefix);
  // One not known has announced nothing: only an address that names no
  // sender is refused.
  static const ParticipantSources kNotKnown;
  const auto verdict =
      known == participants_.end() ? kNotKnown.would_judge(sender.address) : known->second.sources->judge(sender.address);
  return trellic_rtps::participant_sources::admitted(verdict);
}

bool DiscoveredParticipantsCache::proves(const Sender& sender) const {
  const auto known = participants_.find(sender.prefix);
  // Only would_judge is used here, as the method is const. An unknown prefix proves nothing.
  return known != participants_.end() &&
         known->second.sources->would_judge(sender.address) == trellic_rtps::participant_sources::Verdict::kOwn;
}

bool DiscoveredParticipantsCache::remove(const GuidPrefix& prefix) {
  const auto known = participants_.find(prefix);
  if (known == participants_.end()) return false;
  // The standing is erased while the entry still exists, since it is computed from the entry. A
  // removed participant leaves no record in forgotten_.
  by_standing_.erase(standing_of(known->second));
  participants_.erase(known);
  update_gauge();
  return true;
}

void DiscoveredParticipantsCache::mark_delivering(const GuidPrefix& prefix) {
  const auto known = participants_.find(prefix);
  // An entry that already delivers is left alone. Delivering raises standing to max, so from then
  // on the entry is never displaced.
  if (known == participants_.end() || known->second.delivers) return;
  restand(known->second, [](DiscoveredParticipant& entry) { entry.delivers = true; });
}

void DiscoveredParticipantsCache::note_departure(const GuidPrefix& prefix,
                                                 trellic_rtps::wire_types::SequenceNumber sequence, RuntimeTime now) {
  departures_.note(prefix, sequence, now);
}

// Only lists prefixes; dropping them is done through remove. A participant without a lease never
// expires. For example, a 10 s lease last seen at 5 s is listed for any now from 15 s on.
std::vector<GuidPrefix> DiscoveredParticipantsCache::expired(RuntimeTime now) const {
  std::vector<GuidPrefix> gone;
  for (const auto& [prefix, participant] : participants_) {
    const auto lease = lease_of(participant.data);
    if (lease && now - participant.last_seen >= *lease) gone.push_back(prefix);
  }
  return gone;
}

bool DiscoveredParticipantsCache::take_first_contact_answer(const GuidPrefix& prefix) {
  const auto known = participants_.find(prefix);
  // False for an unknown prefix; otherwise the contact's own limit decides.
  return known != participants_.end() && known->second.contact.take_answer();
}

std::optional<ParticipantBuiltinTopicData> DiscoveredParticipantsCache::answered(const GuidPrefix& prefix) {
  const auto known = participants_.find(prefix);
  if (known == participants_.end()) return std::nullopt;
  bool was_muted = false;
  // An already answered contact keeps its standing, so it is marked directly. The first answer can
  // raise standing, so it goes through restand.
  if (known->second.contact.answered()) {
    was_muted = known->second.contact.mark_answered();
  } else {
    restand(known->second, [&](DiscoveredParticipant& entry) { was_muted = entry.contact.mark_answered(); });
  }
  // The data is returned only when this answer lifted a mute. An unknown prefix or an unmuted
  // contact yields nothing.
  if (!was_muted) return std::nullopt;
  return known->second.data;
}

// Muting does not enter standing, so no restand is needed. Unknown, answered or already muted
// candidates are skipped, so the result lists only those this call muted.
std::vector<GuidPrefix> DiscoveredParticipantsCache::mute_unanswering(const std::vector<GuidPrefix>& candidates) {
  std::vector<GuidPrefix> muted;
  for (const GuidPrefix& prefix : candidates) {
    const auto known = participants_.find(prefix);
    if (known != participants_.end() && known->second.contact.mute_if_unanswering()) muted.push_back(prefix);
  }
  return muted;
}

void DiscoveredParticipantsCache::update_gauge() const {
  // Called after the map's size changes, both when a newcomer is inserted and when an entry is
  // removed.
  discovery_metrics::discovery_metrics().participants_known->set(static_cast<std::int64_t>(participants_.size()));
}

}  // namespace trellic_discovery::spdp
