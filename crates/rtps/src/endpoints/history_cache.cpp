#include "crates/rtps/src/endpoints/history_cache.hpp"

#include <algorithm>
#include <limits>
#include <utility>

namespace trellic_rtps::history_cache {

std::expected<void, HistoryError> HistoryCache::insert(CacheChange change) {
  if (changes_.contains(change.sn)) return std::unexpected(HistoryError::Duplicate);
  if (kind_.policy == HistoryKind::Policy::KeepLast) {
    if (kind_.depth == 0) return std::unexpected(HistoryError::ZeroDepth);
    if (changes_.size() >= std::min(max_samples_, kind_.depth)) changes_.erase(changes_.begin());
  } else if (changes_.size() >= max_samples_) {
    return std::unexpected(HistoryError::Full);
  }
  const SequenceNumber sn = change.sn;
  changes_.emplace(sn, std::move(change));
  return {};
}

std::uint64_t HistoryCache::remove_up_to(SequenceNumber sn) {
  const auto end = sn == std::numeric_limits<SequenceNumber>::max() ? changes_.end() : changes_.lower_bound(sn + 1);
  const auto removed = static_cast<std::uint64_t>(std::distance(changes_.begin(), end));
  changes_.erase(changes_.begin(), end);
  return removed;
}

const CacheChange* HistoryCache::get(SequenceNumber sn) const {
  auto it = changes_.find(sn);
  return it == changes_.end() ? nullptr : &it->second;
}

std::optional<SequenceNumber> HistoryCache::min_sn() const {
  if (changes_.empty()) return std::nullopt;
  return changes_.begin()->first;
}

std::optional<SequenceNumber> HistoryCache::max_sn() const {
  if (changes_.empty()) return std::nullopt;
  return changes_.rbegin()->first;
}

}  // namespace trellic_rtps::history_cache
