// Copies out of the runtime's shared maps and caches. Each holds its lock only
// while copying, so callers never hold a map lock while taking a slot's.

#include "runtime/runtime_core.hpp"

namespace trellic_dcps::runtime {

namespace {

// Returns a copy of the slot handle found for id, taken while the read lock is held; the lock goes
// when the function returns. An unknown id and a map whose read lock cannot be taken both give
// nullptr, so callers cannot tell the two apart.
template <typename Map>
typename Map::mapped_type find_slot(const OrderedRwLock<Map>& map, const EntityId& id) {
  auto read = map.read();
  if (!read) return nullptr;
  const auto found = (*read)->find(id);
  return found == (*read)->end() ? nullptr : found->second;
}

// The shares the list held before are dropped before the map is locked, so
// that a slot whose last share goes is not destroyed under the map's lock.
template <typename Map>
void snapshot_into(const OrderedRwLock<Map>& map, std::vector<std::pair<EntityId, typename Map::mapped_type>>& into) {
  into.clear();
  auto read = map.read();
  // Copies every (id, slot) pair in the map's order. When the read lock cannot be taken, the list
  // stays empty after the clear above.
  if (read) into.assign((*read)->begin(), (*read)->end());
}

// Builds a fresh list. The overload that fills a caller's vector lets that caller keep the
// vector's capacity from one call to the next.
template <typename Map>
std::vector<std::pair<EntityId, typename Map::mapped_type>> snapshot(const OrderedRwLock<Map>& map) {
  std::vector<std::pair<EntityId, typename Map::mapped_type>> copy;
  snapshot_into(map, copy);
  return copy;
}

}  // namespace

// nullptr when the writer is not registered or the map cannot be read; reader_slot below behaves
// the same way.
WriterSlotRef RuntimeCore::writer_slot(const EntityId& id) const { return find_slot(user_writers_, id); }

ReaderSlotRef RuntimeCore::reader_slot(const EntityId& id) const { return find_slot(user_readers_, id); }

std::vector<std::pair<EntityId, WriterSlotRef>> RuntimeCore::writer_slots_snapshot() const {
  return snapshot(user_writers_);
}

std::vector<std::pair<EntityId, ReaderSlotRef>> RuntimeCore::reader_slots_snapshot() const {
  return snapshot(user_readers_);
}

void RuntimeCore::writer_slots_snapshot(std::vector<std::pair<EntityId, WriterSlotRef>>& into) const {
  snapshot_into(user_writers_, into);
}

void RuntimeCore::reader_slots_snapshot(std::vector<std::pair<EntityId, ReaderSlotRef>>& into) const {
  snapshot_into(user_readers_, into);
}

// Copies each participant value and drops the prefix keys, all under the participants cache's
// lock. A lock that cannot be taken gives an empty list, the same as no participants.
std::vector<DiscoveredParticipant> RuntimeCore::discovered_participants() const {
  auto cache = participants_.lock();
  if (!cache) return {};
  std::vector<DiscoveredParticipant> copy;
  copy.reserve((*cache)->participants().size());
  for (const auto& [prefix, participant] : (*cache)->participants()) copy.push_back(participant);
  return copy;
}

namespace {

// Copies the data field of each entry in the container's order; the GUID keys are dropped.
template <typename Record, typename Entries>
std::vector<Record> records_of(const Entries& entries) {
  std::vector<Record> records;
  records.reserve(entries.size());
  for (const auto& [guid, entry] : entries) records.push_back(entry.data);
  return records;
}

}  // namespace

// The SEDP lock is held only while the records are copied. An empty list means either nothing was
// discovered or the lock could not be taken.
std::vector<trellic_rtps::publication_data::PublicationBuiltinTopicData> RuntimeCore::discovered_publications() const {
  auto sedp = sedp_.lock();
  if (!sedp) return {};
  return records_of<trellic_rtps::publication_data::PublicationBuiltinTopicData>((*sedp)->endpoints.publications());
}

std::vector<trellic_rtps::subscription_data::SubscriptionBuiltinTopicData> RuntimeCore::discovered_subscriptions()
    const {
  auto sedp = sedp_.lock();
  if (!sedp) return {};
  return records_of<trellic_rtps::subscription_data::SubscriptionBuiltinTopicData>(
      (*sedp)->endpoints.subscriptions());
}

// A copy of the beacon's participant data, or nullopt when the beacon lock cannot be taken.
std::optional<trellic_rtps::participant_data::ParticipantBuiltinTopicData> RuntimeCore::participant_data() const {
  auto beacon = beacon_.lock();
  if (!beacon) return std::nullopt;
  return (*beacon)->data();
}

// nullopt both when no locator is recorded for the writer and when the read lock fails; otherwise
// the stored bytes are copied out.
std::optional<std::vector<std::uint8_t>> RuntimeCore::shm_locator(const EntityId& writer) const {
  auto read = shm_locators_.read();
  if (!read) return std::nullopt;
  const auto found = (*read)->find(writer);
  if (found == (*read)->end()) return std::nullopt;
  return found->second;
}

}  // namespace trellic_dcps::runtime
