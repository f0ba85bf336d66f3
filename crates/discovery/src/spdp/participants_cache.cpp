#include "trellic/discovery/spdp/participants_cache.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "discovery_metrics.hpp"
#include "trellic/foundation/checked.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"

namespace trellic_discovery::spdp {

std::optional<trellic_rtps::wire_types::Locator> unicast_metatraffic_locator(const ParticipantBuiltinTopicData& data) {
  if (data.metatraffic_unicast_locator) return data.metatraffic_unicast_locator;
  return data.default_unicast_locator;
}

std::optional<std::chrono::nanoseconds> lease_of(const ParticipantBuiltinTopicData& data) {
  using trellic_rtps::duration::Duration;
  const Duration lease = data.lease_duration;
  if (lease == trellic_rtps::duration::kInfinite) return std::nullopt;
  const Duration used = lease.seconds < 0 || (lease.seconds == 0 && lease.fraction == 0)
                            ? trellic_rtps::participant_data::kDefaultLeaseDuration
                            : lease;
  const auto fraction_ns =
      static_cast<std::int64_t>((static_cast<std::uint64_t>(used.fraction) * 1'000'000'000u) >> 32);
  return std::chrono::seconds(used.seconds) + std::chrono::nanoseconds(fraction_ns);
}

std::vector<trellic_rtps::wire_types::Locator> announced_unicast_locators(const ParticipantBuiltinTopicData& data) {
  std::vector<trellic_rtps::wire_types::Locator> locators;
  if (data.metatraffic_unicast_locator) locators.push_back(*data.metatraffic_unicast_locator);
  if (data.default_unicast_locator) locators.push_back(*data.default_unicast_locator);
  locators.insert(locators.end(), data.unicast_locators.begin(), data.unicast_locators.end());
  return locators;
}

DiscoveredParticipantsCache::Inserted DiscoveredParticipantsCache::insert(
    DiscoveredParticipant participant, RuntimeTime now, const std::optional<trellic_rtps::wire_types::Locator>& from) {
  using trellic_rtps::participant_sources::Verdict;
  const GuidPrefix key = participant.data.guid.prefix;
  participant.last_seen = now;
  if (const auto departed = departures_.find(key); departed != departures_.end()) {
    if (now < departed->second.until && participant.sequence <= departed->second.sequence) {
      trellic_rtps::metrics::count_refusal(trellic_rtps::metrics::Refusal::kStaleAnnouncement);
      return {.stale = true};
    }
    departures_.erase(departed);
  }
  if (const auto known = participants_.find(key); known != participants_.end()) {
    const Verdict verdict = known->second.sources->judge(from);
    if (!trellic_rtps::participant_sources::admitted(verdict)) {
      trellic_rtps::participant_sources::count_if_refused(verdict);
      return {.refused = true};
    }
    by_last_seen_.erase({known->second.last_seen, key});
    by_last_seen_.insert({now, key});
    participant.contact = known->second.contact;
    participant.sources = std::move(known->second.sources);
    // Taken from an address nothing proves to be its own, the announcement
    // adds no address: a stranger's, let through while the participant was
    // never heard from its own, would otherwise speak for it from then on.
    if (verdict == Verdict::kOwn || verdict == Verdict::kNoAddress) {
      participant.sources->replace(announced_unicast_locators(participant.data));
    }
    known->second = std::move(participant);
    return {};
  }
  participant.contact = FirstContact{};
  participant.sources = std::make_shared<ParticipantSources>(announced_unicast_locators(participant.data));
  // An announcement from an address it announced shows it is heard from
  // its own; one from an address that names no sender speaks for no one.
  const Verdict first = participant.sources->judge(from);
  if (first == Verdict::kNoSource) {
    trellic_rtps::participant_sources::count_if_refused(first);
    return {.refused = true};
  }
  Inserted inserted{.is_new = true};
  if (participants_.size() >= kMaxParticipants && !by_last_seen_.empty()) {
    const GuidPrefix victim = by_last_seen_.begin()->second;
    by_last_seen_.erase(by_last_seen_.begin());
    participants_.erase(victim);
    displaced_ = trellic_foundation::checked::saturating_add<std::uint64_t>(displaced_, 1);
    inserted.displaced = victim;
  }
  by_last_seen_.insert({now, key});
  participants_.emplace(key, std::move(participant));
  update_gauge();
  return inserted;
}

bool DiscoveredParticipantsCache::touch(const Sender& sender, RuntimeTime now) {
  const GuidPrefix& prefix = sender.prefix;
  const auto known = participants_.find(prefix);
  if (known == participants_.end()) return false;
  if (!trellic_rtps::participant_sources::admitted(known->second.sources->judge(sender.address))) return false;
  if (now > known->second.last_seen) {
    by_last_seen_.erase({known->second.last_seen, prefix});
    by_last_seen_.insert({now, prefix});
    known->second.last_seen = now;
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
  return known != participants_.end() &&
         known->second.sources->would_judge(sender.address) == trellic_rtps::participant_sources::Verdict::kOwn;
}

bool DiscoveredParticipantsCache::remove(const GuidPrefix& prefix) {
  const auto known = participants_.find(prefix);
  if (known == participants_.end()) return false;
  by_last_seen_.erase({known->second.last_seen, prefix});
  participants_.erase(known);
  update_gauge();
  return true;
}

void DiscoveredParticipantsCache::note_departure(const GuidPrefix& prefix,
                                                 trellic_rtps::wire_types::SequenceNumber sequence, RuntimeTime now) {
  std::erase_if(departures_, [now](const auto& entry) { return entry.second.until <= now; });
  if (departures_.size() >= kMaxParticipants && !departures_.contains(prefix)) {
    departures_.erase(std::min_element(departures_.begin(), departures_.end(), [](const auto& a, const auto& b) {
      return a.second.until < b.second.until;
    }));
  }
  departures_.insert_or_assign(prefix, Departure{.sequence = sequence, .until = now + kDepartureMemory});
}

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
  if (known == participants_.end()) return false;
  FirstContact& contact = known->second.contact;
  if (contact.answered || contact.muted || contact.answers >= kMaxFirstContactAnswers) return false;
  ++contact.answers;
  return true;
}

std::optional<ParticipantBuiltinTopicData> DiscoveredParticipantsCache::answered(const GuidPrefix& prefix) {
  const auto known = participants_.find(prefix);
  if (known == participants_.end()) return std::nullopt;
  FirstContact& contact = known->second.contact;
  contact.answered = true;
  if (!contact.muted) return std::nullopt;
  contact.muted = false;
  return known->second.data;
}

std::vector<GuidPrefix> DiscoveredParticipantsCache::mute_unanswering(const std::vector<GuidPrefix>& candidates) {
  std::vector<GuidPrefix> muted;
  for (const GuidPrefix& prefix : candidates) {
    const auto known = participants_.find(prefix);
    if (known == participants_.end()) continue;
    FirstContact& contact = known->second.contact;
    if (contact.answered || contact.muted) continue;
    contact.muted = true;
    muted.push_back(prefix);
  }
  return muted;
}

void DiscoveredParticipantsCache::update_gauge() const {
  discovery_metrics::discovery_metrics().participants_known->set(static_cast<std::int64_t>(participants_.size()));
}

}  // namespace trellic_discovery::spdp
