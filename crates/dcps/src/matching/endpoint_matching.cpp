// Matching of local endpoints against the endpoints that SEDP discovered. One
// lock at a time: the slot to copy the names, SEDP to copy the candidates,
// the participants cache once for the candidates' locators, then per
// candidate the slot alone.

#include <algorithm>
#include <map>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "matching/chosen_pair.hpp"
#include "matching/remote_locators.hpp"
#include "matching/qos_compatibility.hpp"
#include "matching/remote_matching.hpp"
#include "runtime/runtime_core.hpp"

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

bool same_names(const CandidateFilter& local, const std::string& topic, const std::string& type) {
  return topic == local.topic_name && type == local.type_name;
}

// An announced family on one topic: its members as cached, in GUID order.
template <typename Data>
struct RemoteFamily {
  Guid family;
  std::vector<Data> members;
};

// The families of the announced endpoints (by GUID), each once per topic,
// with all their cached members: the members decide together which pair
// carries the samples between two families. Family members are endpoints of
// one participant.
template <typename Data, typename Cached, typename ByParticipant>
std::vector<RemoteFamily<Data>> announced_families(std::span<const Guid> announced, const Cached& cached,
                                                   const ByParticipant& by_participant) {
  std::vector<RemoteFamily<Data>> families;
  std::set<std::pair<Guid, std::string>> families_seen;
  for (const Guid& guid : announced) {
    // Gone again since (disposed later in the same datagram).
    const auto found = cached.find(guid);
    if (found == cached.end()) continue;
    const Data& data = found->second.data;
    const Guid family = remote_family_of(data);
    if (!families_seen.emplace(family, data.topic_name).second) continue;
    const auto of_participant = by_participant.find(guid.prefix);
    if (of_participant == by_participant.end()) continue;
    std::set<Guid> in_order;
    for (const auto& [seen, member] : of_participant->second) in_order.insert(member);
    RemoteFamily<Data> remote{family, {}};
    for (const Guid& member : in_order) {
      const Data& other = cached.at(member).data;
      if (other.topic_name == data.topic_name && other.type_name == data.type_name &&
          remote_family_of(other) == family) {
        remote.members.push_back(other);
      }
    }
    families.push_back(std::move(remote));
  }
  return families;
}

// The announced members of each family on a topic, for one local endpoint's
// type: what the choice of a family's serving pair is made over.
template <typename Data>
void add_announced_member(AnnouncedFamilies& families, const std::string& type,
                          const Data& announced) {
  if (announced.type_name == type) families[remote_family_of(announced)].push_back(announced_member(announced));
}

}  // namespace

void RuntimeCore::match_local_writer_against_cache(const EntityId& writer) {
  const WriterSlotRef slot_ref = writer_slot(writer);
  const auto names = filter_of(slot_ref);
  if (!names) return;
  std::vector<SubscriptionBuiltinTopicData> candidates;
  AnnouncedFamilies reader_families;
  {
    auto sedp = sedp_.lock();
    if (!sedp) return;
    (*sedp)->endpoints.for_each_subscription_on(names->topic_name, [&](const Guid&, const auto& entry) {
      add_announced_member(reader_families, names->type_name, entry.data);
      if (is_candidate(*names, entry.data)) candidates.push_back(entry.data);
    });
  }
  match_writer_with(writer, slot_ref, *names, names->family, std::move(candidates), reader_families);
}

void RuntimeCore::match_writer_with(const EntityId& writer, const WriterSlotRef& slot_ref,
                                    const CandidateFilter& names, const EntityId& family_first,
                                    std::vector<SubscriptionBuiltinTopicData> candidates,
                                    const AnnouncedFamilies& reader_families) {
  if (candidates.empty()) return;
  const std::vector<FamilyMember> family = family_members(local_endpoints_of(names.topic_name, true), family_first,
                                                          [this](const EntityId& id) { return writer_slot(id); });
  auto locators = remote_user_locators(participants_of(candidates), participants_);
  const RepresentationChoice representations{config_.data_representations, config_.negotiate_representations};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // A participant without a known locator: neither installed nor counted.
    if (locators[i].unicast.empty()) continue;
    // Another pair of the two families carries the samples: this one, if it
    // carried them before the families grew, is given up.
    if (!is_chosen_pair(family, candidates[i], reader_families)) {
      if (auto slot = slot_ref->lock()) {
        unmatch_remote_reader(**slot, candidates[i].endpoint_guid, ReaderRemoval::left);
      }
      continue;
    }
    MatchOutcome outcome;
    {
      auto slot = slot_ref->lock();
      if (!slot) continue;
      outcome = match_remote_reader(**slot, candidates[i], std::move(locators[i]), representations);
    }
    if (outcome == MatchOutcome::Installed) {
      mark_delivering(candidates[i].endpoint_guid.prefix);
      ack_notify_.notify_all();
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
  AnnouncedFamilies writer_families;
  {
    auto sedp = sedp_.lock();
    if (!sedp) return;
    (*sedp)->endpoints.for_each_publication_on(names->topic_name, [&](const Guid&, const auto& entry) {
      add_announced_member(writer_families, names->type_name, entry.data);
      if (is_candidate(*names, entry.data)) candidates.push_back(entry.data);
    });
  }
  match_reader_with(reader, slot_ref, *names, names->family, std::move(candidates), writer_families);
}

void RuntimeCore::match_reader_with(const EntityId& reader, const ReaderSlotRef& slot_ref,
                                    const CandidateFilter& names, const EntityId& family_first,
                                    std::vector<PublicationBuiltinTopicData> candidates,
                                    const AnnouncedFamilies& writer_families) {
  if (candidates.empty()) return;
  const std::vector<FamilyMember> family = family_members(local_endpoints_of(names.topic_name, false), family_first,
                                                          [this](const EntityId& id) { return reader_slot(id); });
  const Guid own{guid_prefix_, reader};
  auto locators = remote_user_locators(participants_of(candidates), participants_);
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (locators[i].unicast.empty()) continue;
    // Another pair of the two families carries the samples: this one, if it
    // carried them before the families grew, is given up.
    if (!is_chosen_pair(own, family, candidates[i], writer_families)) {
      bool was_matched = false;
      ReleasedSamples released;
      if (auto slot = slot_ref->lock()) {
        was_matched = unmatch_remote_writer(**slot, candidates[i].endpoint_guid, released);
      }
      released.deliver();
      // The index is taken alone, after the slot.
      if (was_matched) matched_readers_.remove(candidates[i].endpoint_guid, reader);
      continue;
    }
    MatchOutcome outcome;
    {
      auto slot = slot_ref->lock();
      if (!slot) continue;
      outcome = match_remote_writer(**slot, candidates[i], std::move(locators[i]), config_.max_matched_writers);
    }
    if (outcome == MatchOutcome::Installed || outcome == MatchOutcome::Refreshed) {
      mark_delivering(candidates[i].endpoint_guid.prefix);
      matched_readers_.add(candidates[i].endpoint_guid, reader);
    }
  }
}

void RuntimeCore::match_announced_endpoints(std::span<const Guid> publications, std::span<const Guid> subscriptions) {
  if (publications.empty() && subscriptions.empty()) return;
  std::vector<RemoteFamily<PublicationBuiltinTopicData>> announced_writers;
  std::vector<RemoteFamily<SubscriptionBuiltinTopicData>> announced_readers;
  {
    auto sedp = sedp_.lock();
    if (!sedp) return;
    const auto& endpoints = (*sedp)->endpoints;
    announced_writers = announced_families<PublicationBuiltinTopicData>(publications, endpoints.publications(),
                                                                        endpoints.publications_by_participant());
    announced_readers = announced_families<SubscriptionBuiltinTopicData>(subscriptions, endpoints.subscriptions(),
                                                                         endpoints.subscriptions_by_participant());
  }
  // Only what came needs looking at, not every endpoint of its topic. New
  // members match themselves when they register.
  const auto kinds_of = [](const auto& remotes) {
    AnnouncedKinds kinds;
    for (const auto& remote : remotes) {
      for (const auto& member : remote.members) {
        kinds[member.topic_name].emplace_back(
            member.type_name, MemberKind{qos_compatibility::keyed_kind(member.endpoint_guid.entity_id.entity_kind),
                                         member.qos.reliable()});
      }
    }
    return kinds;
  };
  grow_families(kinds_of(announced_readers), kinds_of(announced_writers));

  // Each local endpoint of the topic against the members of each family.
  const auto match_families = [this](const auto& remotes, bool local_writers, auto slot_of, auto match_with) {
    for (const auto& remote : remotes) {
      const auto& any = remote.members.front();
      for (const EntityId& local : local_endpoints_of(any.topic_name, local_writers)) {
        const auto slot_ref = slot_of(local);
        const auto names = filter_of(slot_ref);
        if (!names || !same_names(*names, any.topic_name, any.type_name)) continue;
        std::remove_cvref_t<decltype(remote.members)> candidates;
        AnnouncedFamilies families;
        for (const auto& member : remote.members) {
          families[remote.family].push_back(announced_member(member));
          if (is_candidate(*names, member)) candidates.push_back(member);
        }
        match_with(local, slot_ref, *names, std::move(candidates), families);
      }
    }
  };
  match_families(
      announced_readers, true, [this](const EntityId& id) { return writer_slot(id); },
      [this](const EntityId& writer, const WriterSlotRef& slot_ref, const LocalFilter& names, auto candidates,
             const auto& families) {
        match_writer_with(writer, slot_ref, names, names.family, std::move(candidates), families);
      });
  match_families(
      announced_writers, false, [this](const EntityId& id) { return reader_slot(id); },
      [this](const EntityId& reader, const ReaderSlotRef& slot_ref, const LocalFilter& names, auto candidates,
             const auto& families) {
        match_reader_with(reader, slot_ref, names, names.family, std::move(candidates), families);
      });
}

// Taken alone, after the slot: a participant that owns a matched endpoint
// is not displaced from a full participants cache.
void RuntimeCore::mark_delivering(const GuidPrefix& remote) {
  if (auto cache = participants_.lock()) (*cache)->mark_delivering(remote);
}

void RuntimeCore::match_endpoints_of(const GuidPrefix& remote) {
  std::vector<Guid> publications;
  std::vector<Guid> subscriptions;
  {
    auto sedp = sedp_.lock();
    if (!sedp) return;
    auto of = [&remote](const auto& by_participant, std::vector<Guid>& guids) {
      const auto found = by_participant.find(remote);
      if (found == by_participant.end()) return;
      for (const auto& [seen, guid] : found->second) guids.push_back(guid);
    };
    of((*sedp)->endpoints.publications_by_participant(), publications);
    of((*sedp)->endpoints.subscriptions_by_participant(), subscriptions);
  }
  match_announced_endpoints(publications, subscriptions);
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
