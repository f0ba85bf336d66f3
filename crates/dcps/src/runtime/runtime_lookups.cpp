// Copies out of the runtime's shared maps and caches. Each holds its lock only
// while copying, so callers never hold a map lock while taking a slot's.

#include "crates/dcps/src/runtime/runtime.hpp"

namespace trellic_dcps::runtime {

namespace {

template <typename Map>
typename Map::mapped_type find_slot(const OrderedRwLock<Map>& map, const EntityId& id) {
  auto read = map.read();
  if (!read) return nullptr;
  const auto found = (*read)->find(id);
  return found == (*read)->end() ? nullptr : found->second;
}

template <typename Map>
std::vector<std::pair<EntityId, typename Map::mapped_type>> snapshot(const OrderedRwLock<Map>& map) {
  auto read = map.read();
  if (!read) return {};
  return {(*read)->begin(), (*read)->end()};
}

}  // namespace

WriterSlotRef DcpsRuntime::writer_slot(const EntityId& id) const { return find_slot(user_writers_, id); }

ReaderSlotRef DcpsRuntime::reader_slot(const EntityId& id) const { return find_slot(user_readers_, id); }

std::vector<std::pair<EntityId, WriterSlotRef>> DcpsRuntime::writer_slots_snapshot() const {
  return snapshot(user_writers_);
}

std::vector<std::pair<EntityId, ReaderSlotRef>> DcpsRuntime::reader_slots_snapshot() const {
  return snapshot(user_readers_);
}

std::vector<DiscoveredParticipant> DcpsRuntime::discovered_participants() const {
  auto cache = participants_.lock();
  if (!cache) return {};
  std::vector<DiscoveredParticipant> copy;
  copy.reserve((*cache)->participants().size());
  for (const auto& [prefix, participant] : (*cache)->participants()) copy.push_back(participant);
  return copy;
}

std::optional<std::vector<std::uint8_t>> DcpsRuntime::shm_locator(const EntityId& writer) const {
  auto read = shm_locators_.read();
  if (!read) return std::nullopt;
  const auto found = (*read)->find(writer);
  if (found == (*read)->end()) return std::nullopt;
  return found->second;
}

}  // namespace trellic_dcps::runtime
