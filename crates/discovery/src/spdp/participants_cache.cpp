#include "trellic/discovery/spdp/participants_cache.hpp"

#include <cstdint>
#include <utility>

#include "discovery_metrics.hpp"
#include "trellic/foundation/checked.hpp"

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

AnnouncedSources announced_sources_of(const ParticipantBuiltinTopicData& data) {
  AnnouncedSources sources;
  if (data.metatraffic_unicast_locator) sources.announce(*data.metatraffic_unicast_locator);
  if (data.default_unicast_locator) sources.announce(*data.default_unicast_locator);
  sources.announce(data.unicast_locators);
  return sources;
}

DiscoveredParticipantsCache::Inserted DiscoveredParticipantsCache::insert(
    DiscoveredParticipant participant, RuntimeTime now, const std::optional<trellic_rtps::wire_types::Locator>& from) {
  const GuidPrefix key = participant.data.guid.prefix;
  participant.last_seen = now;
  if (const auto known = participants_.find(key); known != participants_.end()) {
    if (!known->second.sources.admits(from)) return {.refused = true};
    by_last_seen_.erase({known->second.last_seen, key});
    by_last_seen_.insert({now, key});
    participant.contact = known->second.contact;
    // Addresses it announced before still speak for it (a bounded set).
    participant.sources = std::move(known->second.sources);
    participant.sources.merge(announced_sources_of(participant.data));
    known->second = std::move(participant);
    return {};
  }
  participant.contact = FirstContact{};
  participant.sources = announced_sources_of(participant.data);
  // An announcement from an address it announced shows it is heard from
  // its own.
  (void)participant.sources.admits(from);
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
  if (known == participants_.end() || !known->second.sources.admits(sender.address)) return false;
  if (now > known->second.last_seen) {
    by_last_seen_.erase({known->second.last_seen, prefix});
    by_last_seen_.insert({now, prefix});
    known->second.last_seen = now;
  }
  return true;
}

bool DiscoveredParticipantsCache::admits(const Sender& sender) {
  const auto known = participants_.find(sender.prefix);
  return known == participants_.end() || known->second.sources.admits(sender.address);
}

bool DiscoveredParticipantsCache::remove(const GuidPrefix& prefix) {
  const auto known = participants_.find(prefix);
  if (known == participants_.end()) return false;
  by_last_seen_.erase({known->second.last_seen, prefix});
  participants_.erase(known);
  update_gauge();
  return true;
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
