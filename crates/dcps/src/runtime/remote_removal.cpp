// Remote participants and endpoints that left, by their own word or by their
// lease running out: forgotten by discovery and unmatched from the local
// writers and readers, so that writers stop repairing for them and nobody
// counts them as matched. A participant that comes back is discovered afresh.

#include <algorithm>
#include <vector>

#include "crates/dcps/src/runtime/runtime.hpp"

namespace trellic_dcps::runtime {

namespace {

using trellic_rtps::wire_types::Guid;

// The proxies of the remote endpoints that match, in each slot under its lock.
template <typename Match>
void unmatch_writers(const std::vector<std::pair<EntityId, WriterSlotRef>>& writers, Match gone) {
  for (const auto& [id, slot_ref] : writers) {
    auto slot = slot_ref->lock();
    if (!slot) continue;
    std::vector<Guid> readers;
    for (const auto& proxy : (*slot)->writer.reader_proxies()) {
      if (gone(proxy.guid)) readers.push_back(proxy.guid);
    }
    for (const Guid& reader : readers) (*slot)->writer.remove_reader_proxy(reader);
  }
}

template <typename Match>
void unmatch_readers(const std::vector<std::pair<EntityId, ReaderSlotRef>>& readers, Match gone) {
  for (const auto& [id, slot_ref] : readers) {
    auto slot = slot_ref->lock();
    if (!slot) continue;
    std::vector<Guid> writers;
    for (const auto& state : (*slot)->reader.writers()) {
      if (gone(state.proxy.guid)) writers.push_back(state.proxy.guid);
    }
    for (const Guid& writer : writers) {
      (*slot)->reader.remove_writer_proxy(writer);
      (*slot)->writer_strengths.erase(writer);
    }
  }
}

}  // namespace

void DcpsRuntime::remove_participant(const GuidPrefix& prefix) {
  if (auto cache = participants_.lock()) (*cache)->remove(prefix);
  if (auto sedp = sedp_.lock()) (*sedp)->on_participant_removed(prefix);
  auto of_participant = [&prefix](const Guid& guid) { return guid.prefix == prefix; };
  unmatch_writers(writer_slots_snapshot(), of_participant);
  unmatch_readers(reader_slots_snapshot(), of_participant);
}

void DcpsRuntime::expire_participants(RuntimeTime now) {
  std::vector<GuidPrefix> expired;
  if (auto cache = participants_.lock()) expired = (*cache)->expired(now);
  for (const GuidPrefix& prefix : expired) remove_participant(prefix);
}

void DcpsRuntime::unmatch_departed_endpoints(std::span<const Guid> publications, std::span<const Guid> subscriptions) {
  auto listed = [](std::span<const Guid> list) {
    return [list](const Guid& guid) { return std::find(list.begin(), list.end(), guid) != list.end(); };
  };
  if (!subscriptions.empty()) unmatch_writers(writer_slots_snapshot(), listed(subscriptions));
  if (!publications.empty()) unmatch_readers(reader_slots_snapshot(), listed(publications));
}

}  // namespace trellic_dcps::runtime
