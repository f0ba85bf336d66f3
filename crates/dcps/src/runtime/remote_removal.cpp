// Remote participants and endpoints that left, by their own word or by their
// lease running out: forgotten by discovery and unmatched from the local
// writers and readers, so that writers stop repairing for them and nobody
// counts them as matched. A participant that comes back is discovered afresh,
// and its writers that readers still know may be new lives of them.
//
// A remote writer that leaves stays matched with the local readers for a
// short grace: its last samples may still wait in the user socket, which
// another thread reads, when its departure arrives on the metatraffic socket
// (a best-effort writer that writes a burst and ends at once), and they are
// delivered rather than dropped as coming from an unknown writer.

#include <algorithm>
#include <mutex>
#include <set>
#include <variant>
#include <vector>

#include "matching/remote_matching.hpp"
#include "runtime/runtime_core.hpp"

namespace trellic_dcps::runtime {

namespace {

using trellic_rtps::reader_proxy::ReaderRemoval;
using trellic_rtps::wire_types::Guid;

// What a slot remembers of remote endpoints that are gone, so that endpoints
// coming and going leave nothing behind.
template <typename Match>
void forget_remotes(std::set<Guid>& remotes, Match gone) {
  std::erase_if(remotes, [&gone](const Guid& remote) { return gone(remote); });
}

// The proxies of the remote endpoints that match, in each slot under its lock.
template <typename Match>
void unmatch_writers(const std::vector<std::pair<EntityId, WriterSlotRef>>& writers, Match gone,
                     ReaderRemoval removal) {
  for (const auto& [id, slot_ref] : writers) {
    auto slot = slot_ref->lock();
    if (!slot) continue;
    std::vector<Guid> readers;
    for (const auto& proxy : (*slot)->writer.reader_proxies()) {
      if (gone(proxy.guid)) readers.push_back(proxy.guid);
    }
    for (const Guid& reader : readers) unmatch_remote_reader(**slot, reader, removal);
    forget_remotes((*slot)->incompatible_remotes, gone);
  }
}

template <typename Match>
void unmatch_readers(const std::vector<std::pair<EntityId, ReaderSlotRef>>& readers, Match gone,
                     MatchedReaders& matched) {
  for (const auto& [id, slot_ref] : readers) {
    std::vector<Guid> writers;
    ReleasedSamples released;
    {
      auto slot = slot_ref->lock();
      if (!slot) continue;
      for (const auto& state : (*slot)->reader.writers()) {
        if (gone(state.proxy.guid)) writers.push_back(state.proxy.guid);
      }
      for (const Guid& writer : writers) unmatch_remote_writer(**slot, writer, released);
      forget_remotes((*slot)->incompatible_remotes, gone);
      forget_remotes((*slot)->refused_writers, gone);
    }
    released.deliver();
    for (const Guid& writer : writers) matched.remove(writer, id);
  }
}

// Whether a GUID is one of the list.
auto listed_in(std::span<const Guid> list) {
  return [list](const Guid& guid) { return std::find(list.begin(), list.end(), guid) != list.end(); };
}

// Whether writer is one of the departed writers or of their participants.
bool departed(const std::vector<std::variant<Guid, GuidPrefix>>& gone, const Guid& writer) {
  return std::any_of(gone.begin(), gone.end(), [&writer](const auto& entry) {
    if (const auto* guid = std::get_if<Guid>(&entry)) return *guid == writer;
    return std::get<GuidPrefix>(entry) == writer.prefix;
  });
}

}  // namespace

void RuntimeCore::remove_participant(const GuidPrefix& prefix, ReaderRemoval removal) {
  if (auto cache = participants_.lock()) (*cache)->remove(prefix);
  if (auto sedp = sedp_.lock()) (*sedp)->on_participant_removed(prefix);
  auto of_participant = [&prefix](const Guid& guid) { return guid.prefix == prefix; };
  unmatch_writers(writer_slots_snapshot(), of_participant, removal);
  // One that left by its own word ended its writers: what comes back under
  // its prefix is a new life of them.
  if (removal == ReaderRemoval::left) {
    for (const auto& [id, slot_ref] : reader_slots_snapshot()) {
      if (auto slot = slot_ref->lock()) (*slot)->reader.note_left(prefix);
    }
  }
  const std::lock_guard<std::mutex> hold(departed_writers_.mutex);
  departed_writers_.due.emplace_back(now() + kDepartedWriterGrace, prefix);
}

void RuntimeCore::note_participant_renewed(const GuidPrefix& prefix) {
  if (auto sedp = sedp_.lock()) {
    (*sedp)->publications_reader.reliable_reader().note_participant_renewed(prefix);
    (*sedp)->subscriptions_reader.reliable_reader().note_participant_renewed(prefix);
  }
  for (const auto& [id, slot_ref] : reader_slots_snapshot()) {
    if (auto slot = slot_ref->lock()) (*slot)->reader.note_participant_renewed(prefix);
  }
}

void RuntimeCore::expire_participants(RuntimeTime now) {
  std::vector<GuidPrefix> expired;
  if (auto cache = participants_.lock()) expired = (*cache)->expired(now);
  for (const GuidPrefix& prefix : expired) remove_participant(prefix, ReaderRemoval::lost);
}

void RuntimeCore::unmatch_departed_endpoints(std::span<const Guid> publications, std::span<const Guid> subscriptions) {
  if (!subscriptions.empty()) unmatch_writers(writer_slots_snapshot(), listed_in(subscriptions), ReaderRemoval::left);
  if (publications.empty()) return;
  for (const auto& [id, slot_ref] : reader_slots_snapshot()) {
    if (auto slot = slot_ref->lock()) {
      for (const Guid& publication : publications) (*slot)->reader.note_left(publication);
    }
  }
  const RuntimeTime due = now() + kDepartedWriterGrace;
  const std::lock_guard<std::mutex> hold(departed_writers_.mutex);
  for (const Guid& publication : publications) departed_writers_.due.emplace_back(due, publication);
}

void RuntimeCore::unmatch_departed_writers_due(RuntimeTime now) {
  std::vector<std::variant<Guid, GuidPrefix>> gone;
  {
    const std::lock_guard<std::mutex> hold(departed_writers_.mutex);
    auto& due = departed_writers_.due;
    // Appended in time order: the due ones lead.
    const auto first_pending =
        std::find_if(due.begin(), due.end(), [now](const auto& entry) { return entry.first > now; });
    for (auto it = due.begin(); it != first_pending; ++it) gone.push_back(std::move(it->second));
    due.erase(due.begin(), first_pending);
  }
  if (gone.empty()) return;
  // A writer announced again meanwhile (its participant came back) stays.
  std::set<Guid> announced_again;
  if (auto sedp = sedp_.lock()) {
    for (const auto& [guid, publication] : (*sedp)->endpoints.publications()) {
      if (departed(gone, guid)) announced_again.insert(guid);
    }
  }
  unmatch_readers(
      reader_slots_snapshot(),
      [&](const Guid& writer) { return departed(gone, writer) && !announced_again.contains(writer); },
      matched_readers_);
}

}  // namespace trellic_dcps::runtime
