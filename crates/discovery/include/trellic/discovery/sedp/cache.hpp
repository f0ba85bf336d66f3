#pragma once

// Every remote publication and subscription that SEDP has delivered and that
// is still alive, by endpoint GUID, with the time it was last seen. Each
// remote participant (the prefix of the endpoint GUID) holds at most a capped
// number of each kind and a capped number of bytes of both kinds together:
// a new endpoint beyond the count cap pushes out that participant's least
// recently seen endpoint of the same kind; an announcement that would take
// the participant past its byte budget is dropped and counted. Entries also
// leave when their endpoint is disposed or their participant is removed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/discovery_data/publication_data.hpp"
#include "trellic/rtps/discovery_data/subscription_data.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_discovery::sedp::cache {

using trellic_rtps::publication_data::PublicationBuiltinTopicData;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::subscription_data::SubscriptionBuiltinTopicData;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::GuidPrefix;

struct DiscoveredPublication {
  PublicationBuiltinTopicData data;
  RuntimeTime last_seen{};
};

struct DiscoveredSubscription {
  SubscriptionBuiltinTopicData data;
  RuntimeTime last_seen{};
};

// Per participant, its endpoints ordered least recently seen first; among
// endpoints seen at the same instant, the smaller GUID first.
using SeenSet = std::set<std::pair<RuntimeTime, Guid>>;

// The memory a record holds: the record itself and what its strings and
// sequences own.
std::size_t footprint(const PublicationBuiltinTopicData& data);
std::size_t footprint(const SubscriptionBuiltinTopicData& data);

// Bytes held per participant, both kinds together.
using ParticipantBytes = std::map<GuidPrefix, std::size_t>;

// The entries of one endpoint kind and the per-participant order that picks
// eviction victims without a scan.
template <typename Entry>
class EndpointTable {
 public:
  explicit EndpointTable(std::size_t max_per_participant) : max_per_participant_(max_per_participant) {}

  enum class Result { New, Refreshed, NewEvicted, OverBudget };

  // bytes: the bytes of both kinds per participant, shared with the other
  // table; budget: the most one participant may hold.
  template <typename Data>
  Result insert(Data data, RuntimeTime now, ParticipantBytes& bytes, std::size_t budget) {
    const Guid g = data.endpoint_guid;
    const std::size_t size = footprint(data);
    std::size_t& held = bytes[g.prefix];
    const auto known = entries_.find(g);
    const std::size_t replaced = known == entries_.end() ? 0 : footprint(known->second.data);
    if (held - replaced + size > budget) {
      if (held == 0) bytes.erase(g.prefix);
      return Result::OverBudget;
    }
    SeenSet& seen = by_participant_[g.prefix];
    if (known != entries_.end()) {
      seen.erase({known->second.last_seen, g});
      seen.insert({now, g});
      known->second = Entry{std::move(data), now};
      held = held - replaced + size;
      return Result::Refreshed;
    }
    bool evicted = false;
    if (!seen.empty() && seen.size() >= max_per_participant_) {
      const auto victim = entries_.find(seen.begin()->second);
      held -= footprint(victim->second.data);
      entries_.erase(victim);
      seen.erase(seen.begin());
      evicted = true;
    }
    seen.insert({now, g});
    entries_.emplace(g, Entry{std::move(data), now});
    held += size;
    return evicted ? Result::NewEvicted : Result::New;
  }

  // False when g is not cached.
  bool remove(const Guid& g, ParticipantBytes& bytes) {
    const auto known = entries_.find(g);
    if (known == entries_.end()) return false;
    release(known->second.data, bytes);
    if (const auto seen = by_participant_.find(g.prefix); seen != by_participant_.end()) {
      seen->second.erase({known->second.last_seen, g});
      if (seen->second.empty()) by_participant_.erase(seen);
    }
    entries_.erase(known);
    return true;
  }

  // Every endpoint of the participant; how many there were.
  std::size_t remove_participant(const GuidPrefix& prefix, ParticipantBytes& bytes) {
    const auto seen = by_participant_.find(prefix);
    if (seen == by_participant_.end()) return 0;
    const std::size_t count = seen->second.size();
    for (const auto& [time, g] : seen->second) {
      if (const auto known = entries_.find(g); known != entries_.end()) {
        release(known->second.data, bytes);
        entries_.erase(known);
      }
    }
    by_participant_.erase(seen);
    return count;
  }

  const std::map<Guid, Entry>& entries() const { return entries_; }
  const std::map<GuidPrefix, SeenSet>& by_participant() const { return by_participant_; }

 private:
  template <typename Data>
  static void release(const Data& data, ParticipantBytes& bytes) {
    const auto held = bytes.find(data.endpoint_guid.prefix);
    if (held == bytes.end()) return;
    const std::size_t size = footprint(data);
    held->second = held->second > size ? held->second - size : 0;
    if (held->second == 0) bytes.erase(held);
  }

  std::size_t max_per_participant_;
  std::map<Guid, Entry> entries_;
  std::map<GuidPrefix, SeenSet> by_participant_;
};

class DiscoveredEndpointsCache {
 public:
  // What one remote participant may pin: 1 MiB of announcements, far above
  // what 256 publications and 256 subscriptions of ordinary names take.
  static constexpr std::size_t kDefaultBytesPerParticipant = 1u << 20;

  DiscoveredEndpointsCache(std::size_t max_publications_per_participant, std::size_t max_subscriptions_per_participant,
                           std::size_t max_bytes_per_participant = kDefaultBytesPerParticipant);

  // True when the endpoint GUID was new and is now cached, false when its
  // entry was refreshed or the announcement was dropped for the
  // participant's byte budget. A refresh never evicts.
  bool insert_publication(PublicationBuiltinTopicData data, RuntimeTime now);
  bool insert_subscription(SubscriptionBuiltinTopicData data, RuntimeTime now);

  // A disposed endpoint; false when it was not cached.
  bool remove_publication(const Guid& endpoint);
  bool remove_subscription(const Guid& endpoint);
  // Every endpoint of a participant that left.
  void remove_participant(const GuidPrefix& prefix);

  // In GUID order.
  const std::map<Guid, DiscoveredPublication>& publications() const { return publications_.entries(); }
  const std::map<Guid, DiscoveredSubscription>& subscriptions() const { return subscriptions_.entries(); }
  const std::map<GuidPrefix, SeenSet>& publications_by_participant() const { return publications_.by_participant(); }
  const std::map<GuidPrefix, SeenSet>& subscriptions_by_participant() const { return subscriptions_.by_participant(); }
  // Bytes each participant holds, both kinds together.
  const ParticipantBytes& bytes_by_participant() const { return bytes_; }
  // Evictions of both kinds together, saturating.
  std::uint64_t evicted() const { return evicted_; }
  // Announcements dropped for a participant's byte budget, saturating.
  std::uint64_t dropped_over_budget() const { return dropped_over_budget_; }

 private:
  template <typename Result>
  bool count(Result result);

  EndpointTable<DiscoveredPublication> publications_;
  EndpointTable<DiscoveredSubscription> subscriptions_;
  ParticipantBytes bytes_;
  std::size_t max_bytes_per_participant_;
  std::uint64_t evicted_ = 0;
  std::uint64_t dropped_over_budget_ = 0;
};

}  // namespace trellic_discovery::sedp::cache
