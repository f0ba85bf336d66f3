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
#include "crates/dcps/src/runtime/runtime.hpp"

namespace trellic_dcps::runtime {

namespace {

const Guid& own_guid(const UserWriterSlot& slot) { return slot.writer.guid(); }
const Guid& own_guid(const UserReaderSlot& slot) { return slot.reader.guid(); }
bool best_effort_writers_only(const UserWriterSlot&) { return false; }
bool best_effort_writers_only(const UserReaderSlot& slot) { return slot.best_effort_writers_only; }
// The first member of the writer's family: the writer itself unless grown.
EntityId family_first(const UserWriterSlot& slot) {
  return slot.related_entity ? slot.related_entity->entity_id : slot.writer.guid().entity_id;
}
EntityId family_first(const UserReaderSlot& slot) { return slot.reader.guid().entity_id; }

struct LocalFilter : CandidateFilter {
  EntityId family;
};

template <typename SlotRef>
std::optional<LocalFilter> filter_of(const SlotRef& slot_ref) {
  if (!slot_ref) return std::nullopt;
  auto slot = slot_ref->lock();
  if (!slot) return std::nullopt;
  return LocalFilter{{(*slot)->topic_name, (*slot)->type_name,
                      qos_compatibility::keyed_kind(own_guid(**slot).entity_id.entity_kind),
                      best_effort_writers_only(**slot)},
                     family_first(**slot)};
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

void DcpsRuntime::match_local_writer_against_cache(const EntityId& writer) {
  const WriterSlotRef slot_ref = writer_slot(writer);
  const auto names = filter_of(slot_ref);
  if (!names) return;
  std::vector<SubscriptionBuiltinTopicData> candidates;
  // The family of every remote reader on the topic, of either keyness.
  std::map<Guid, Guid> reader_families;
  {
    auto sedp = sedp_.lock();
    if (!sedp) return;
    const auto& subscriptions = (*sedp)->endpoints.subscriptions();
    candidates = candidates_in<SubscriptionBuiltinTopicData>(subscriptions, *names);
    for (const auto& [guid, entry] : subscriptions) {
      if (entry.data.topic_name == names->topic_name) reader_families.emplace(guid, remote_family_of(entry.data));
    }
  }
  const std::set<Guid> served = reader_families_served_by_siblings(writer, names->family, reader_families);
  auto locators = remote_user_locators(participants_of(candidates), participants_);
  const RepresentationChoice representations{config_.data_representations, config_.negotiate_representations};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // A participant without a known locator: neither installed nor counted.
    if (locators[i].empty()) continue;
    if (served.contains(remote_family_of(candidates[i]))) continue;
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

void DcpsRuntime::match_local_reader_against_cache(const EntityId& reader) {
  const ReaderSlotRef slot_ref = reader_slot(reader);
  const auto names = filter_of(slot_ref);
  if (!names) return;
  std::vector<PublicationBuiltinTopicData> candidates;
  {
    auto sedp = sedp_.lock();
    if (!sedp) return;
    candidates = candidates_in<PublicationBuiltinTopicData>((*sedp)->endpoints.publications(), *names);
  }
  auto locators = remote_user_locators(participants_of(candidates), participants_);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (locators[i].empty()) continue;
    auto slot = slot_ref->lock();
    if (!slot) continue;
    (void)match_remote_writer(**slot, candidates[i], std::move(locators[i]));
  }
}

void DcpsRuntime::match_local_endpoints_of_topics(const std::set<std::string>& writer_topics,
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

std::set<Guid> DcpsRuntime::reader_families_served_by_siblings(const EntityId& writer, const EntityId& first,
                                                                const std::map<Guid, Guid>& reader_families) const {
  std::set<Guid> served;
  for (const EntityId& sibling : writer_family_members(first)) {
    if (sibling == writer) continue;
    const WriterSlotRef slot_ref = writer_slot(sibling);
    if (!slot_ref) continue;
    auto slot = slot_ref->lock();
    if (!slot) continue;
    for (const auto& proxy : (*slot)->writer.reader_proxies()) {
      const auto family = reader_families.find(proxy.guid);
      served.insert(family == reader_families.end() ? proxy.guid : family->second);
    }
  }
  return served;
}

void DcpsRuntime::index_local_endpoint(const std::string& topic, const EntityId& id, bool is_writer) {
  auto topics = local_topics_.write();
  if (!topics) return;
  auto& ids = (is_writer ? (*topics)->writers : (*topics)->readers)[topic];
  ids.insert(std::lower_bound(ids.begin(), ids.end(), id), id);
}

}  // namespace trellic_dcps::runtime
