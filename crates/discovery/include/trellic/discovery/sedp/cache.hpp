#pragma once

// Every remote publication and subscription that SEDP has delivered and that
// is still alive, by endpoint GUID, with the time it was last seen. Each
// remote participant (the prefix of the endpoint GUID) holds at most a capped
// number of each kind and a capped number of bytes of both kinds together,
// and all participants together hold at most a capped number of each kind
// and a capped number of bytes: an announcement past one of these bounds is
// refused, and the caller counts it under the bound's own cause. A cached
// endpoint, which may be matched and delivering, is never pushed out for a
// newer one: entries leave only when their endpoint is disposed or their
// participant is removed.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/discovery_data/publication_data.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"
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

// What an insert did.
struct Inserted {
  bool is_new = false;   // the endpoint was not cached and now is
  bool changed = false;  // new, or cached with data that differs from before
  // The bound it would have passed (nothing changed), one of
  // kEndpointBound, kEndpointBytes, kEndpointsInAll, kEndpointBytesInAll.
  std::optional<trellic_rtps::metrics::Refusal> refused;
};

// The byte budgets an insert is held to, and what is held against them: per
// participant (both kinds together) and of all participants.
struct ByteBudgets {
  ParticipantBytes& held;
  std::size_t& held_in_all;
  std::size_t per_participant;
  std::size_t in_all;
};

// The entries of one endpoint kind, the endpoints of each participant and
// those of each topic.
template <typename Entry>
class EndpointTable {
 public:
  EndpointTable(std::size_t max_per_participant, std::size_t max_in_all)
      : max_per_participant_(max_per_participant), max_in_all_(max_in_all) {}

  // The budgets' held bytes are shared with the other kind's table.
  template <typename Data>
  Inserted insert(Data data, RuntimeTime now, const ByteBudgets& budgets) {
    using trellic_rtps::metrics::Refusal;
    const Guid g = data.endpoint_guid;
    const std::size_t size = footprint(data);
    std::size_t& held = budgets.held[g.prefix];
    const auto known = entries_.find(g);
    const bool is_new = known == entries_.end();
    const std::size_t replaced = is_new ? 0 : footprint(known->second.data);
    SeenSet& seen = by_participant_[g.prefix];
    std::optional<Refusal> refused;
    if (is_new && seen.size() >= max_per_participant_) {
      refused = Refusal::kEndpointBound;
    } else if (is_new && entries_.size() >= max_in_all_) {
      refused = Refusal::kEndpointsInAll;
    } else if (held - replaced + size > budgets.per_participant) {
      refused = Refusal::kEndpointBytes;
    } else if (budgets.held_in_all - replaced + size > budgets.in_all) {
      refused = Refusal::kEndpointBytesInAll;
    }
    if (refused) {
      if (held == 0) budgets.held.erase(g.prefix);
      if (seen.empty()) by_participant_.erase(g.prefix);
      return {.refused = refused};
    }
    budgets.held_in_all = budgets.held_in_all - replaced + size;
    if (known != entries_.end()) {
      seen.erase({known->second.last_seen, g});
      seen.insert({now, g});
      const bool changed = !(known->second.data == data);
      if (known->second.data.topic_name != data.topic_name) {
        unindex(known->second.data.topic_name, g);
        by_topic_[topic_key(data.topic_name)].insert(g);
      }
      known->second = Entry{std::move(data), now};
      held = held - replaced + size;
      return {.changed = changed};
    }
    seen.insert({now, g});
    by_topic_[topic_key(data.topic_name)].insert(g);
    entries_.emplace(g, Entry{std::move(data), now});
    held += size;
    return {.is_new = true, .changed = true};
  }

  // False when g is not cached.
  bool remove(const Guid& g, const ByteBudgets& bytes) {
    const auto known = entries_.find(g);
    if (known == entries_.end()) return false;
    release(known->second.data, bytes);
    unindex(known->second.data.topic_name, g);
    if (const auto seen = by_participant_.find(g.prefix); seen != by_participant_.end()) {
      seen->second.erase({known->second.last_seen, g});
      if (seen->second.empty()) by_participant_.erase(seen);
    }
    entries_.erase(known);
    return true;
  }

  // Every endpoint of the participant; how many there were.
  std::size_t remove_participant(const GuidPrefix& prefix, const ByteBudgets& bytes) {
    const auto seen = by_participant_.find(prefix);
    if (seen == by_participant_.end()) return 0;
    const std::size_t count = seen->second.size();
    for (const auto& [time, g] : seen->second) {
      if (const auto known = entries_.find(g); known != entries_.end()) {
        release(known->second.data, bytes);
        unindex(known->second.data.topic_name, g);
        entries_.erase(known);
      }
    }
    by_participant_.erase(seen);
    return count;
  }

  // The cached endpoints of the topic, in GUID order, each as (GUID, entry).
  template <typename Visit>
  void for_each_on_topic(std::string_view topic, Visit visit) const {
    const auto on_topic = by_topic_.find(topic_key(topic));
    if (on_topic == by_topic_.end()) return;
    for (const Guid& g : on_topic->second) {
      const auto& entry = entries_.at(g);
      // Topics whose names hash alike share a set.
      if (entry.data.topic_name == topic) visit(g, entry);
    }
  }

  const std::map<Guid, Entry>& entries() const { return entries_; }
  const std::map<GuidPrefix, SeenSet>& by_participant() const { return by_participant_; }

 private:
  // Topic names can be long; the index keeps a hash of each.
  static std::size_t topic_key(std::string_view topic) { return std::hash<std::string_view>{}(topic); }

  void unindex(std::string_view topic, const Guid& g) {
    const auto on_topic = by_topic_.find(topic_key(topic));
    if (on_topic == by_topic_.end()) return;
    on_topic->second.erase(g);
    if (on_topic->second.empty()) by_topic_.erase(on_topic);
  }

  template <typename Data>
  static void release(const Data& data, const ByteBudgets& bytes) {
    const std::size_t size = footprint(data);
    bytes.held_in_all = bytes.held_in_all > size ? bytes.held_in_all - size : 0;
    const auto held = bytes.held.find(data.endpoint_guid.prefix);
    if (held == bytes.held.end()) return;
    held->second = held->second > size ? held->second - size : 0;
    if (held->second == 0) bytes.held.erase(held);
  }

  std::size_t max_per_participant_;
  std::size_t max_in_all_;
  std::map<Guid, Entry> entries_;
  std::map<GuidPrefix, SeenSet> by_participant_;
  std::map<std::size_t, std::set<Guid>> by_topic_;
};

// What all participants together may hold: 65,536 publications and as many
// subscriptions (256 participants of 256 each), and 64 MiB of announcements,
// which such a crowd of ordinary names stays far inside. The byte budget
// bounds the memory that a flood of large announcements from many forged
// participants can pin.
struct EndpointsInAll {
  std::size_t endpoints_per_kind = 65'536;
  std::size_t bytes = std::size_t{64} << 20;
};

class DiscoveredEndpointsCache {
 public:
  // What one remote participant may pin: 1 MiB of announcements, far above
  // what 256 publications and 256 subscriptions of ordinary names take.
  static constexpr std::size_t kDefaultBytesPerParticipant = 1u << 20;

  using InAll = EndpointsInAll;

  DiscoveredEndpointsCache(std::size_t max_publications_per_participant, std::size_t max_subscriptions_per_participant,
                           std::size_t max_bytes_per_participant = kDefaultBytesPerParticipant, InAll in_all = {});

  // Caches a new endpoint or refreshes a known one. Refused, with the bound
  // passed: a new endpoint of a participant that holds the cap of its kind,
  // a new endpoint when all participants hold the bound of its kind in all,
  // and an announcement that would take its participant, or all of them,
  // past their byte budget.
  Inserted insert_publication(PublicationBuiltinTopicData data, RuntimeTime now);
  Inserted insert_subscription(SubscriptionBuiltinTopicData data, RuntimeTime now);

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
  // The cached endpoints of a topic, in GUID order, each as (GUID, entry).
  template <typename Visit>
  void for_each_publication_on(std::string_view topic, Visit visit) const {
    publications_.for_each_on_topic(topic, visit);
  }
  template <typename Visit>
  void for_each_subscription_on(std::string_view topic, Visit visit) const {
    subscriptions_.for_each_on_topic(topic, visit);
  }
  // Bytes each participant holds, both kinds together.
  const ParticipantBytes& bytes_by_participant() const { return bytes_; }
  std::size_t bytes_of(const GuidPrefix& prefix) const {
    const auto held = bytes_.find(prefix);
    return held == bytes_.end() ? 0 : held->second;
  }
  std::size_t max_bytes_per_participant() const { return max_bytes_per_participant_; }
  // Bytes all participants hold, and the most they may.
  std::size_t bytes_in_all() const { return bytes_in_all_; }
  std::size_t max_bytes_in_all() const { return in_all_.bytes; }
  // Announcements refused, both kinds and every bound together, saturating.
  std::uint64_t refused() const { return refused_; }

 private:
  Inserted count(Inserted inserted);
  ByteBudgets budgets() {
    return {.held = bytes_, .held_in_all = bytes_in_all_, .per_participant = max_bytes_per_participant_,
            .in_all = in_all_.bytes};
  }

  EndpointTable<DiscoveredPublication> publications_;
  EndpointTable<DiscoveredSubscription> subscriptions_;
  ParticipantBytes bytes_;
  std::size_t bytes_in_all_ = 0;
  std::size_t max_bytes_per_participant_;
  InAll in_all_;
  std::uint64_t refused_ = 0;
};

}  // namespace trellic_discovery::sedp::cache
