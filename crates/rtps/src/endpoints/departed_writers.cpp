/*
 * Remembers departed writers together with when they left, keeping each for kDepartedWriterMemory
 * and holding at most kMaxDepartedWriters entries. Entries are appended in call order, stamped
 * with now, so expiry only ever drops a leading run. take returns a writer's entry at most once
 * and removes it.
 */
#include "trellic/rtps/endpoints/departed_writers.hpp"

#include <algorithm>

namespace trellic_rtps::departed_writers {

void DepartedWriters::remember(const Guid& writer, LeftAt left_at, RuntimeTime now) {
  // Remembering a writer again moves it to the back with the new time. This keeps one entry per
  // writer and preserves the time order.
  forget(writer);
  // At capacity, the oldest entry makes room.
  if (departed_.size() == kMaxDepartedWriters) departed_.erase(departed_.begin());
  departed_.push_back({writer, left_at, now});
}

std::optional<LeftAt> DepartedWriters::take(const Guid& writer, RuntimeTime now) {
  // Expiring first ensures an entry past its memory is never returned.
  expire(now);
  const auto found =
      std::find_if(departed_.begin(), departed_.end(), [&](const Departed& entry) { return entry.writer == writer; });
  if (found == departed_.end()) return std::nullopt;
  const LeftAt left_at = found->left_at;
  departed_.erase(found);
  return left_at;
}

void DepartedWriters::forget(const Guid& writer) {
  std::erase_if(departed_, [&](const Departed& entry) { return entry.writer == writer; });
}

void DepartedWriters::expire(RuntimeTime now) {
  // Remembered in time order: the expired ones lead.
  const auto kept = std::find_if(departed_.begin(), departed_.end(), [&](const Departed& entry) {
    // The first entry still within memory ends the expired prefix. This relies on remember being
    // called with non-decreasing now.
    return runtime_clock::elapsed_since(now, entry.since) < kDepartedWriterMemory;
  });
  departed_.erase(departed_.begin(), kept);
}

}  // namespace trellic_rtps::departed_writers
