#pragma once

// Every remote publication and subscription that SEDP has delivered, by
// endpoint GUID, with the time it was last seen. Each remote participant
// (the prefix of the endpoint GUID) holds at most a capped number of each
// kind; a new endpoint beyond the cap pushes out that participant's least
// recently seen endpoint of the same kind. Nothing else removes an entry.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <utility>

#include "crates/rtps/src/discovery_data/publication_data.hpp"
#include "crates/rtps/src/discovery_data/subscription_data.hpp"
#include "crates/rtps/src/wire/wire_types.hpp"

namespace trellic_discovery::sedp::cache {

using trellic_rtps::publication_data::PublicationBuiltinTopicData;
using trellic_rtps::subscription_data::SubscriptionBuiltinTopicData;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::GuidPrefix;

// Time since the runtime's start.
using Timestamp = std::chrono::nanoseconds;

struct DiscoveredPublication {
  PublicationBuiltinTopicData data;
  Timestamp last_seen{0};
};

struct DiscoveredSubscription {
  SubscriptionBuiltinTopicData data;
  Timestamp last_seen{0};
};

// Per participant, its endpoints ordered least recently seen first; among
// endpoints seen at the same instant, the smaller GUID first.
using SeenSet = std::set<std::pair<Timestamp, Guid>>;

// The entries of one endpoint kind and the per-participant order that picks
// eviction victims without a scan.
template <typename Entry>
class EndpointTable {
 public:
  explicit EndpointTable(std::size_t max_per_participant) : max_per_participant_(max_per_participant) {}

  // {whether g is new, whether an entry was evicted for it}.
  template <typename Data>
  std::pair<bool, bool> insert(Data data, Timestamp now) {
    const Guid g = data.endpoint_guid;
    SeenSet& seen = by_participant_[g.prefix];
    if (const auto known = entries_.find(g); known != entries_.end()) {
      seen.erase({known->second.last_seen, g});
      seen.insert({now, g});
      known->second = Entry{std::move(data), now};
      return {false, false};
    }
    bool evicted = false;
    if (!seen.empty() && seen.size() >= max_per_participant_) {
      entries_.erase(seen.begin()->second);
      seen.erase(seen.begin());
      evicted = true;
    }
    seen.insert({now, g});
    entries_.emplace(g, Entry{std::move(data), now});
    return {true, evicted};
  }

  const std::map<Guid, Entry>& entries() const { return entries_; }
  const std::map<GuidPrefix, SeenSet>& by_participant() const { return by_participant_; }

 private:
  std::size_t max_per_participant_;
  std::map<Guid, Entry> entries_;
  std::map<GuidPrefix, SeenSet> by_participant_;
};

class DiscoveredEndpointsCache {
 public:
  DiscoveredEndpointsCache(std::size_t max_publications_per_participant,
                           std::size_t max_subscriptions_per_participant);

  // True when the endpoint GUID was new, false when its entry was refreshed.
  // A refresh never evicts.
  bool insert_publication(PublicationBuiltinTopicData data, Timestamp now);
  bool insert_subscription(SubscriptionBuiltinTopicData data, Timestamp now);

  // In GUID order.
  const std::map<Guid, DiscoveredPublication>& publications() const { return publications_.entries(); }
  const std::map<Guid, DiscoveredSubscription>& subscriptions() const { return subscriptions_.entries(); }
  const std::map<GuidPrefix, SeenSet>& publications_by_participant() const { return publications_.by_participant(); }
  const std::map<GuidPrefix, SeenSet>& subscriptions_by_participant() const {
    return subscriptions_.by_participant();
  }
  // Evictions of both kinds together, saturating.
  std::uint64_t evicted() const { return evicted_; }

 private:
  void count_eviction(bool evicted);

  EndpointTable<DiscoveredPublication> publications_;
  EndpointTable<DiscoveredSubscription> subscriptions_;
  std::uint64_t evicted_ = 0;
};

}  // namespace trellic_discovery::sedp::cache
