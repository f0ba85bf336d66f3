#pragma once

// The samples of one RTPS endpoint in sequence-number order: a reliable
// writer's published history, or a writer proxy's reorder cache on the
// reader side. Plain data; samples leave only by eviction on insert
// (KeepLast) or by remove_up_to.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "trellic/rtps/wire/shared_bytes.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_rtps::history_cache {

using wire_types::SequenceNumber;

struct HistoryKind {
  enum class Policy : std::uint8_t { KeepLast, KeepAll };
  Policy policy = Policy::KeepAll;
  std::uint64_t depth = 0;  // KeepLast only

  static HistoryKind keep_last(std::uint64_t depth) { return {Policy::KeepLast, depth}; }
  static HistoryKind keep_all() { return {Policy::KeepAll, 0}; }

  friend bool operator==(const HistoryKind&, const HistoryKind&) = default;
};

// The RTPS ChangeKind_t values; alive-filtered (1) never occurs.
enum class ChangeKind : std::uint8_t {
  Alive = 0,
  NotAliveDisposed = 2,
  NotAliveUnregistered = 3,
  NotAliveDisposedUnregistered = 4,
};

using KeyHash = std::array<std::uint8_t, 16>;

struct CacheChange {
  SharedBytes payload;
  SequenceNumber sn = 0;
  ChangeKind kind = ChangeKind::Alive;
  std::optional<KeyHash> key_hash;

  friend bool operator==(const CacheChange&, const CacheChange&) = default;
};

enum class HistoryError : std::uint8_t { Full, Duplicate, ZeroDepth };

class HistoryCache {
 public:
  HistoryCache(HistoryKind kind, std::uint64_t max_samples) : kind_(kind), max_samples_(max_samples) {}

  // Duplicate is reported before any other refusal. KeepLast evicts the lowest
  // sequence number to make room, whatever the new number; KeepAll refuses.
  // After a refusal the cache is unchanged.
  std::expected<void, HistoryError> insert(CacheChange change);
  // The same, except that KeepLast evicts only changes numbered at most
  // evictable_up_to: when every change it would need to evict is newer, the
  // cache grows beyond its depth (and max_samples) instead. A writer keeps
  // what a reader has not acknowledged this way; the next insert with a
  // higher bound trims the cache back to its depth.
  std::expected<void, HistoryError> insert(CacheChange change, SequenceNumber evictable_up_to);
  // How many of the newest changes the cache keeps whatever a writer's
  // readers have acknowledged: the depth of KeepLast, the capacity of KeepAll.
  std::uint64_t kept_regardless() const {
    return kind_.policy == HistoryKind::Policy::KeepLast ? std::min(kind_.depth, max_samples_) : max_samples_;
  }
  // Removes every change numbered at most sn; returns how many.
  std::uint64_t remove_up_to(SequenceNumber sn);
  // Removes the change numbered sn; false when there is none.
  bool remove(SequenceNumber sn);

  const CacheChange* get(SequenceNumber sn) const;
  std::optional<SequenceNumber> min_sn() const;
  std::optional<SequenceNumber> max_sn() const;
  std::uint64_t len() const { return entries_.size() - first_; }
  // Payload octets of the changes held.
  std::uint64_t bytes() const { return bytes_; }
  // Payload octets of the changes numbered above sn. Meaningful while
  // changes are inserted in ascending order (a writer's history).
  std::uint64_t bytes_above(SequenceNumber sn) const;
  // How many changes are numbered above after and at most up_to.
  std::uint64_t count_between(SequenceNumber after, SequenceNumber up_to) const;

 private:
  struct Entry {
    CacheChange change;
    std::uint64_t inserted_before = 0;  // payload octets inserted before this change
  };
  using Entries = std::vector<Entry>;

  bool empty() const { return first_ == entries_.size(); }
  const Entry& front() const { return entries_[first_]; }
  const Entry& back() const { return entries_.back(); }
  // The first held entry numbered at least sn (end when none).
  Entries::const_iterator lower_bound(SequenceNumber sn) const;
  // The entry numbered sn, or end.
  Entries::const_iterator find(SequenceNumber sn) const;
  void erase_lowest();

  HistoryKind kind_;
  // The changes in ascending order from first_ on. A writer inserts at the
  // back and drops from the front, so the slots before first_ are reused
  // once they outnumber the held changes: no allocation per sample.
  Entries entries_;
  std::size_t first_ = 0;
  std::uint64_t max_samples_;
  std::uint64_t bytes_ = 0;
  std::uint64_t inserted_bytes_ = 0;  // every payload octet ever inserted
};

}  // namespace trellic_rtps::history_cache
