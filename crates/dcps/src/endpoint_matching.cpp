// Matching of local endpoints against the endpoints that SEDP discovered. One
// lock at a time: the slot to copy the names, SEDP to copy the candidates,
// then per candidate the participants cache and the slot.

#include <string>
#include <utility>
#include <vector>

#include "crates/dcps/src/remote_locators.hpp"
#include "crates/dcps/src/remote_matching.hpp"
#include "crates/dcps/src/runtime.hpp"

namespace trellic_dcps::runtime {

namespace {

// Names copied out of a slot, so that the rest of matching runs without holding that slot's lock.
struct TopicAndType {
  std::string topic_name;
  std::string type_name;
};

template <typename SlotRef>
std::optional<TopicAndType> names_of(const SlotRef& slot_ref) {
  // Empty when there is no slot reference or its lock fails. The copy is made while the slot is
  // locked.
  if (!slot_ref) return std::nullopt;
  auto slot = slot_ref->lock();
  if (!slot) return std::nullopt;
  return TopicAndType{(*slot)->topic_name, (*slot)->type_name};
}

// Copies of the cached endpoints with the same topic and type names, in the
// cache's order.
template <typename Record, typename Entries>
std::vector<Record> candidates_in(const Entries& entries, const TopicAndType& names) {
  std::vector<Record> found;
  for (const auto& [guid, entry] : entries) {
    // A candidate needs both the topic name and the type name to be equal; no QoS is checked here.
    if (entry.data.topic_name == names.topic_name && entry.data.type_name == names.type_name) {
      found.push_back(entry.data);
    }
  }
  return found;
}

}  // namespace

// The writer slot is looked up again for each candidate rather than kept, so a writer removed
// during the loop is skipped at its next candidate.
void DcpsRuntime::match_local_writer_against_cache(const EntityId& writer) {
  const auto names = names_of(writer_slot(writer));
  if (!names) return;
  std::vector<SubscriptionBuiltinTopicData> candidates;
  {
    auto sedp = sedp_.lock();
    if (!sedp) return;
    candidates = candidates_in<SubscriptionBuiltinTopicData>((*sedp)->endpoints.subscriptions(), *names);
  }
  // Built once from the configuration and used for every candidate of this writer.
  const RepresentationChoice representations{config_.data_representations, config_.negotiate_representations};
  for (const auto& subscription : candidates) {
    auto locators = remote_user_locators(subscription.endpoint_guid.prefix, participants_);
    // A participant with no known user locators is skipped without any match attempt or event.
    if (locators.empty()) continue;
    const WriterSlotRef slot_ref = writer_slot(writer);
    if (!slot_ref) continue;
    MatchOutcome outcome;
    {
      auto slot = slot_ref->lock();
      if (!slot) continue;
      outcome = match_remote_reader(**slot, subscription, std::move(locators), representations);
      // Waiters are woken while the slot is still held, so they find the new match installed.
      if (outcome == MatchOutcome::Installed) match_notify_.notify_all();
    }
    // The event is recorded only after the slot lock has been released.
    if (outcome == MatchOutcome::Installed) {
      config_.event_sink->record(trellic_foundation::observability::Event("writer.matched_remote_reader", 0, 1)
                                     .with_attr("writer_eid", writer.debug()));
    }
  }
}

// Same order of locks as for writers, but without representation negotiation or an event.
void DcpsRuntime::match_local_reader_against_cache(const EntityId& reader) {
  const auto names = names_of(reader_slot(reader));
  if (!names) return;
  std::vector<PublicationBuiltinTopicData> candidates;
  {
    auto sedp = sedp_.lock();
    if (!sedp) return;
    candidates = candidates_in<PublicationBuiltinTopicData>((*sedp)->endpoints.publications(), *names);
  }
  for (const auto& publication : candidates) {
    auto locators = remote_user_locators(publication.endpoint_guid.prefix, participants_);
    if (locators.empty()) continue;
    const ReaderSlotRef slot_ref = reader_slot(reader);
    if (!slot_ref) continue;
    // Here the slot stays locked through the notify, until the end of the iteration.
    auto slot = slot_ref->lock();
    if (!slot) continue;
    if (match_remote_writer(**slot, publication, std::move(locators)) == MatchOutcome::Installed) {
      match_notify_.notify_all();
    }
  }
}

}  // namespace trellic_dcps::runtime
