/*
 * Maps each remote writer GUID to the set of local reader ids matched with it, behind one
 * read-write lock. When the lock cannot be taken, the mutators do nothing and readers_of returns
 * empty. A writer whose set empties is erased, so the map holds only writers with at least one
 * reader.
 */
#include "slots/matched_readers.hpp"

#include <iterator>


namespace trellic_dcps::runtime {

void MatchedReaders::add(const Guid& writer, const EntityId& reader) {
  // operator[] creates the writer's set on first use; adding a pair already present changes
  // nothing.
  if (auto index = by_writer_.write()) (**index)[writer].insert(reader);
}

void MatchedReaders::remove(const Guid& writer, const EntityId& reader) {
  auto index = by_writer_.write();
  if (!index) return;
  const auto found = (*index)->find(writer);
  if (found == (*index)->end()) return;
  found->second.erase(reader);
  if (found->second.empty()) (*index)->erase(found);
}

void MatchedReaders::forget_reader(const EntityId& reader) {
  auto index = by_writer_.write();
  if (!index) return;
  for (auto entry = (*index)->begin(); entry != (*index)->end();) {
    entry->second.erase(reader);
    // erase hands back the following entry, so the loop never steps from an erased iterator.
    entry = entry->second.empty() ? (*index)->erase(entry) : std::next(entry);
  }
}

std::vector<MatchedReaders::EntityId> MatchedReaders::readers_of(const Guid& writer) const {
  auto index = by_writer_.read();
  if (!index) return {};
  const auto found = (*index)->find(writer);
  if (found == (*index)->end()) return {};
  // Returned as a copy, so the caller walks the ids after the read lock is released.
  return {found->second.begin(), found->second.end()};
}

}  // namespace trellic_dcps::runtime
