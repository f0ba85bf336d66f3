#pragma once

// The local readers matched with each remote writer. A DATA that names no
// reader (reader id 00 00 00 00, as peers send new samples) goes to these
// readers alone, found by the writer's GUID, instead of every reader slot
// being asked whether it knows the writer. Matching adds an entry where it
// installs or refreshes a writer proxy in a reader, and removes it where it
// takes one out; a destroyed reader leaves every entry.

#include <map>
#include <set>
#include <vector>

#include "trellic/dcps/runtime/lock_order.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_dcps::runtime {

class MatchedReaders {
 public:
  using EntityId = trellic_rtps::wire_types::EntityId;
  using Guid = trellic_rtps::wire_types::Guid;

  void add(const Guid& writer, const EntityId& reader);
  void remove(const Guid& writer, const EntityId& reader);
  void forget_reader(const EntityId& reader);
  // The readers matched with writer, in entity-id order (empty when the
  // lock is poisoned).
  std::vector<EntityId> readers_of(const Guid& writer) const;

 private:
  // Taken alone, never while a slot is locked.
  OrderedRwLock<std::map<Guid, std::set<EntityId>>> by_writer_{"matched_readers"};
};

}  // namespace trellic_dcps::runtime
