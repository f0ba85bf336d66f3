// Matching of local endpoints against the endpoints that SEDP discovered. One
// lock at a time: the slot to copy the names, SEDP to copy the candidates,
// the participants cache once for the candidates' locators, then per
// candidate the slot alone.

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "crates/dcps/src/matching/remote_locators.hpp"
#include "crates/dcps/src/matching/qos_compatibility.hpp"
#include "crates/dcps/src/matching/remote_matching.hpp"
#include "crates/dcps/src/runtime/runtime_core.hpp"

namespace trellic_dcps::runtime {

namespace {

const Guid& own_guid(const UserWriterSlot& slot) { return slot.writer.guid(); }
const Guid& own_guid(const UserReaderSlot& slot) { return slot.reader.guid(); }
// The first member of the endpoint's family: the endpoint itself unless grown.
template <typename Slot>
EntityId family_first(const Slot& slot) {
  return slot.related_entity ? slot.related_entity->entity_id : own_guid(slot).entity_id;
}

template <typename Slot>
FamilyMember member_of(const Slot& slot) {
  return {own_guid(slot), qos_compatibility::keyed_kind(own_guid(slot).entity_id.entity_kind), slot.qos.reliable()};
}

template <typename Discovered>
FamilyMember announced_member(const Discovered& remote) {
  return {remote.endpoint_guid, qos_compatibility::keyed_kind(remote.endpoint_guid.entity_id.entity_kind),
          remote.qos.reliable()};
}

struct LocalFilter : CandidateFilter {
  EntityId family;
};

template <typename SlotRef>
std::optional<LocalFilter> filter_of(const SlotRef& slot_ref) {
  if (!slot_ref) return std::nullopt;
  auto slot = slot_ref->lock();
  if (!slot) return std::nullopt;
  return LocalFilter{{(*slot)->topic_name, (*slot)->type_name,
                      qos_compatibility::keyed_kind(own_guid(**slot).entity_id.entity_kind)},
                     family_first(**slot)};
}

// The members of the local family headed by first among these endpoints (the
// slots say which family they belong to: a member being registered is in no
// family list yet).
template <typename SlotLookup>
std::vector<FamilyMember> family_members(const std::vector<EntityId>& endpoints, const EntityId& first,
                                         SlotLookup slot_of) {
  std::vector<FamilyMember> members;
  for (const EntityId& id : endpoints) {
    const auto slot_ref = slot_of(id);
    if (!slot_ref) continue;
    auto slot = slot_ref->lock();
    if (slot && family_first(**slot) == first) members.push_back(member_of(**slot));
  }
  return members;
}

// Copies of the cached candidates, in the cache's order.
template <typename Record, typename Entries>
std::vector<Record> candidates_in(const Entries& entries, const CandidateFilter& filter) {
  std::vector<Record> found;
  for (const auto& [guid, entry] : entries) {
    if (is_candidate(filter, entry.data)) found.push_back(entry.data);
  }
  return found;
}

template <typename Record>
std::vector<GuidPrefix> participants_of(const std::vector<Record>& candidates) {
  std::vector<GuidPrefix> prefixes;
  prefixes.reserve(candidates.size());
  for (const Record& candidate : candidates) prefixes.push_back(candidate.endpoint_guid.prefix);
  return prefixes;
}

// The local endpoints registered on each of the topics, in entity-id order
// per topic.
std::vector<EntityId> endpoints_of(const std::map<std::string, std::vector<EntityId>>& by_topic,
                                   const std::set<std::string>& topics) {
  std::vector<EntityId> ids;
  for (const std::string& topic : topics) {
    const auto found = by_topic.find(topic);
    if (found != by_topic.end()) ids.insert(ids.end(), found->second.begin(), found->second.end());
  }
  return ids;
}

}  // namespace

void RuntimeCore::match_local_writer_against_cache(const EntityId& writer) {
  const WriterSlotRef slot_ref = writer_slot(writer);
  const auto names = filter_of(slot_ref);
  if (!names) return;
  std::vector<SubscriptionBuiltinTopicData> candidates;
  // The announced members of each remote reader family on the topic.
  std::map<Guid, std::vector<FamilyMember>> reader_families;
  {
    auto sedp = sedp_.lock();
    if (!sedp) return;
    const auto& subscriptions = (*sedp)->endpoints.subscriptions();
    candidates = candidates_in<SubscriptionBuiltinTopicData>(subscriptions, *names);
    for (const auto& [guid, entry] : subscriptions) {
      if (entry.data.topic_name != names->topic_name || entry.data.type_name != names->type_name) continue;
      reader_families[remote_family_of(entry.data)].push_back(announced_member(entry.data));
    }
  }
  const std::vector<FamilyMember> family =
      family_members(local_endpoints_of(names->topic_name, true), names->family,
                     [this](const EntityId& id) { return writer_slot(id); });
  auto locators = remote_user_locators(participants_of(candidates), participants_);
  const RepresentationChoice representations{config_.data_representations, config_.negotiate_representations};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // A participant without a known locator: neither installed nor counted.
    if (locators[i].empty()) continue;
    // Another pair of the two families carries the samples. When no pair
    // fits, the checks below count why.
    const auto chosen = serving_reader(family, reader_families[remote_family_of(candidates[i])]);
    if (chosen && *chosen != candidates[i].endpoint_guid) continue;
    MatchOutcome outcome;
    {
      auto slot = slot_ref->lock();
      if (!slot) continue;
      outcome = match_remote_reader(**slot, candidates[i], std::move(locators[i]), representations);
    }
    if (outcome == MatchOutcome::Installed) {
      config_.event_sink->record(trellic_foundation::observability::Event("writer.matched_remote_reader", 0, 1)
                                     .with_attr("writer_eid", writer.debug()));
    }
  }
}

void RuntimeCore::match_local_reader_against_cache(const EntityId& reader) {
  const ReaderSlotRef slot_ref = reader_slot(reader);
  const auto names = filter_of(slot_ref);
  if (!names) return;
  std::vector<PublicationBuiltinTopicData> candidates;
  {
    auto sedp = sedp_.lock();
    if (!sedp) return;
    candidates = candidates_in<PublicationBuiltinTopicData>((*sedp)->endpoints.publications(), *names);
  }
  const std::vector<FamilyMember> family =
      family_members(local_endpoints_of(names->topic_name, false), names->family,
                     [this](const EntityId& id) { return reader_slot(id); });
  const Guid own{guid_prefix_, reader};
  auto locators = remote_user_locators(participants_of(candidates), participants_);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (locators[i].empty()) continue;
    // Another member of the family takes this writer's samples. When none
    // fits, the checks below count why.
    const FamilyMember writer = announced_member(candidates[i]);
    if (const auto chosen = serving_reader({&writer, 1}, family); chosen && *chosen != own) continue;
    MatchOutcome outcome;
    {
      auto slot = slot_ref->lock();
      if (!slot) continue;
      outcome = match_remote_writer(**slot, candidates[i], std::move(locators[i]));
    }
    if (outcome != MatchOutcome::Incompatible) matched_readers_.add(candidates[i].endpoint_guid, reader);
  }
}

void RuntimeCore::match_local_endpoints_of_topics(const std::set<std::string>& writer_topics,
                                                  const std::set<std::string>& reader_topics) {
  if (writer_topics.empty() && reader_topics.empty()) return;
  // New members match themselves when they register.
  grow_families(writer_topics, reader_topics);
  std::vector<EntityId> writers;
  std::vector<EntityId> readers;
  {
    auto topics = local_topics_.read();
    if (!topics) return;
    writers = endpoints_of((*topics)->writers, writer_topics);
    readers = endpoints_of((*topics)->readers, reader_topics);
  }
  for (const EntityId& writer : writers) match_local_writer_against_cache(writer);
  for (const EntityId& reader : readers) match_local_reader_against_cache(reader);
}

std::vector<EntityId> RuntimeCore::local_endpoints_of(const std::string& topic, bool writers) {
  auto topics = local_topics_.read();
  if (!topics) return {};
  return endpoints_of(writers ? (*topics)->writers : (*topics)->readers, {topic});
}

void RuntimeCore::index_local_endpoint(const std::string& topic, const EntityId& id, bool is_writer) {
  auto topics = local_topics_.write();
  if (!topics) return;
  auto& ids = (is_writer ? (*topics)->writers : (*topics)->readers)[topic];
  ids.insert(std::lower_bound(ids.begin(), ids.end(), id), id);
}

}  // namespace trellic_dcps::runtime
