#include "trellic/rtps/endpoints/history_cache.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace trellic_rtps::history_cache {

std::expected<void, HistoryError> HistoryCache::insert(CacheChange change) {
  return insert(std::move(change), std::numeric_limits<SequenceNumber>::max());
}

std::expected<void, HistoryError> HistoryCache::insert(CacheChange change, SequenceNumber evictable_up_to) {
  if (changes_.contains(change.sn)) return std::unexpected(HistoryError::Duplicate);
  if (kind_.policy == HistoryKind::Policy::KeepLast) {
    if (kind_.depth == 0) return std::unexpected(HistoryError::ZeroDepth);
    // Held beyond the depth, acknowledged changes leave in one go.
    const std::uint64_t room = std::min(max_samples_, kind_.depth);
    while (changes_.size() >= room && changes_.begin()->first <= evictable_up_to) erase_lowest();
  } else if (changes_.size() >= max_samples_) {
    return std::unexpected(HistoryError::Full);
  }
  const SequenceNumber sn = change.sn;
  const std::uint64_t size = change.payload.size();
  changes_.emplace(sn, Entry{std::move(change), inserted_bytes_});
  bytes_ += size;
  inserted_bytes_ += size;
  return {};
}

void HistoryCache::erase_lowest() {
  bytes_ -= changes_.begin()->second.change.payload.size();
  changes_.erase(changes_.begin());
}

std::uint64_t HistoryCache::remove_up_to(SequenceNumber sn) {
  const auto end = sn == std::numeric_limits<SequenceNumber>::max() ? changes_.end() : changes_.lower_bound(sn + 1);
  std::uint64_t removed = 0;
  while (changes_.begin() != end) {
    erase_lowest();
    ++removed;
  }
  return removed;
}

std::uint64_t HistoryCache::bytes_above(SequenceNumber sn) const {
  const auto first = changes_.upper_bound(sn);
  return first == changes_.end() ? 0 : inserted_bytes_ - first->second.inserted_before;
}

const CacheChange* HistoryCache::get(SequenceNumber sn) const {
  auto it = changes_.find(sn);
  return it == changes_.end() ? nullptr : &it->second.change;
}

std::optional<SequenceNumber> HistoryCache::min_sn() const {
  if (changes_.empty()) return std::nullopt;
  return changes_.begin()->first;
}

std::optional<SequenceNumber> HistoryCache::max_sn() const {
  if (changes_.empty()) return std::nullopt;
  return changes_.rbegin()->first;
}

bool HistoryCache::remove(SequenceNumber sn) {
  const auto found = changes_.find(sn);
  if (found == changes_.end()) return false;
  bytes_ -= found->second.change.payload.size();
  changes_.erase(found);
  return true;
}

}  // namespace trellic_rtps::history_cache
