/*
 * Holds cache changes sorted by sequence number in entries_, a vector in which the slots before
 * first_ are emptied ones left by erase_lowest. KeepLast evicts the lowest changes on insert,
 * while KeepAll refuses once max_samples_ changes are held. bytes_ is the payload bytes currently
 * held. inserted_bytes_ is the running total of all payload ever inserted, and each entry records
 * that total from before its own insertion, which lets bytes_above answer by subtraction.
 */
#include "trellic/rtps/endpoints/history_cache.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace trellic_rtps::history_cache {

namespace {

// Dropped slots at the front are reclaimed in one move once there are at
// least this many and they outnumber the held changes.
constexpr std::size_t kReclaimAfter = 32;

}  // namespace

std::expected<void, HistoryError> HistoryCache::insert(CacheChange change) {
  // With no bound, KeepLast may evict any held change to make room.
  return insert(std::move(change), std::numeric_limits<SequenceNumber>::max());
}

std::expected<void, HistoryError> HistoryCache::insert(CacheChange change, SequenceNumber evictable_up_to) {
  // A duplicate is refused before anything is evicted.
  if (find(change.sn) != entries_.end()) return std::unexpected(HistoryError::Duplicate);
  // KeepLast evicts down to min(max_samples_, depth), but only changes numbered up to
  // evictable_up_to. The history can therefore exceed depth: with depth 2 holding changes 1 and 2
  // and evictable_up_to 0, inserting 3 leaves three changes.
  if (kind_.policy == HistoryKind::Policy::KeepLast) {
    if (kind_.depth == 0) return std::unexpected(HistoryError::ZeroDepth);
    // Held beyond the depth, acknowledged changes leave in one go.
    const std::uint64_t room = std::min(max_samples_, kind_.depth);
    while (len() >= room && front().change.sn <= evictable_up_to) erase_lowest();
  } else if (len() >= max_samples_) {
    return std::unexpected(HistoryError::Full);
  }
  const std::uint64_t size = change.payload.size();
  // The entry records the bytes inserted before it, which bytes_above later subtracts from the
  // running total.
  Entry entry{std::move(change), inserted_bytes_};
  if (empty() || entry.change.sn > back().change.sn) {
    entries_.push_back(std::move(entry));
  } else {
    // Out of order (a reader's reorder cache): the later ones move up.
    const auto at = entries_.begin() + (lower_bound(entry.change.sn) - entries_.cbegin());
    entries_.insert(at, std::move(entry));
  }
  bytes_ += size;
  inserted_bytes_ += size;
  return {};
}

HistoryCache::Entries::const_iterator HistoryCache::lower_bound(SequenceNumber sn) const {
  return std::lower_bound(entries_.cbegin() + static_cast<std::ptrdiff_t>(first_), entries_.cend(), sn,
                          [](const Entry& entry, SequenceNumber value) { return entry.change.sn < value; });
}

HistoryCache::Entries::const_iterator HistoryCache::find(SequenceNumber sn) const {
  if (empty() || sn < front().change.sn || sn > back().change.sn) return entries_.end();
  // A writer's numbers have no holes: the offset from the first finds it.
  const std::uint64_t offset = static_cast<std::uint64_t>(sn) - static_cast<std::uint64_t>(front().change.sn);
  if (offset < len()) {
    const auto at = entries_.cbegin() + static_cast<std::ptrdiff_t>(first_ + offset);
    if (at->change.sn == sn) return at;
  }
  const auto at = lower_bound(sn);
  return at != entries_.end() && at->change.sn == sn ? at : entries_.cend();
}

void HistoryCache::erase_lowest() {
  Entry& lowest = entries_[first_];
  bytes_ -= lowest.change.payload.size();
  // The slot is reset to release its payload but kept in place, so indices stay stable. Compaction
  // waits until at least kReclaimAfter slots are dead and they are no fewer than the live ones,
  // which spreads the cost of shifting.
  lowest = Entry{};
  ++first_;
  // Once every change is gone, the vector is cleared and first_ returns to zero.
  if (empty()) {
    entries_.clear();
    first_ = 0;
  } else if (first_ >= kReclaimAfter && first_ >= len()) {
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(first_));
    first_ = 0;
  }
}

std::uint64_t HistoryCache::remove_up_to(SequenceNumber sn) {
  std::uint64_t removed = 0;
  while (!empty() && front().change.sn <= sn) {
    erase_lowest();
    ++removed;
  }
  return removed;
}

std::uint64_t HistoryCache::bytes_above(SequenceNumber sn) const {
  // No sequence number lies above the maximum, and this also keeps sn + 1 from overflowing.
  if (sn == std::numeric_limits<SequenceNumber>::max()) return 0;
  const auto first = lower_bound(sn + 1);
  // This counts the bytes inserted from that change onward, which equals the payload above sn when
  // changes were inserted in sequence order.
  return first == entries_.end() ? 0 : inserted_bytes_ - first->inserted_before;
}

std::uint64_t HistoryCache::count_between(SequenceNumber after, SequenceNumber up_to) const {
  if (after >= up_to || empty()) return 0;
  const auto first = lower_bound(after + 1);
  // up_to at the maximum means the end, which also avoids computing up_to + 1.
  const auto end = up_to == std::numeric_limits<SequenceNumber>::max() ? entries_.cend() : lower_bound(up_to + 1);
  return static_cast<std::uint64_t>(end - first);
}

const CacheChange* HistoryCache::get(SequenceNumber sn) const {
  const auto found = find(sn);
  return found == entries_.end() ? nullptr : &found->change;
}

std::optional<SequenceNumber> HistoryCache::min_sn() const {
  if (empty()) return std::nullopt;
  return front().change.sn;
}

std::optional<SequenceNumber> HistoryCache::max_sn() const {
  if (empty()) return std::nullopt;
  return back().change.sn;
}

bool HistoryCache::remove(SequenceNumber sn) {
  const auto found = find(sn);
  if (found == entries_.end()) return false;
  // The lowest change goes through erase_lowest so first_ advances instead of every later entry
  // being shifted.
  if (found - entries_.cbegin() == static_cast<std::ptrdiff_t>(first_)) {
    erase_lowest();
    return true;
  }
  // A change at any other position is erased from the vector, shifting the later entries down.
  bytes_ -= found->change.payload.size();
  entries_.erase(found);
  return true;
}

}  // namespace trellic_rtps::history_cache
