#pragma once

// Rebuilds samples that a writer sent as DATA_FRAG submessages. Memory is
// bounded by AssemblerCaps and grows with what has arrived: a buffer holds
// only the pages its fragments touched and a bitmap up to the highest
// fragment seen, never an allocation at the size a remote writer declares.
// The octets held are bounded per assembler (max_buffered_bytes) and, through
// the room the caller grants on each insert, across assemblers. Every refused
// fragment is counted with its reason. No clock: the caller passes the time
// in, and each buffer keeps when it last gained a fragment.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/endpoints/sample_lifecycle.hpp"
#include "trellic/rtps/wire/submessages.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_rtps::fragment_assembler {

using submessages::DataFragSubmessage;
using submessages::FragmentNumberSet;
using runtime_clock::RuntimeTime;
using wire_types::FragmentNumber;
using wire_types::SequenceNumber;

struct AssemblerCaps {
  std::uint64_t max_pending_sns = 64;          // sequence numbers under assembly at once
  std::uint64_t max_sample_bytes = 1048576;    // all ones: no limit
  std::uint16_t max_fragment_size = 0xFFFF;    // 0xFFFF: every size from 1 up
  // Octets all buffers may hold together (pages and bitmaps). Room for one
  // sample of max_sample_bytes keeps the lowest sample completable.
  std::uint64_t max_buffered_bytes = 4 * 1048576;
};

enum class DropReason : std::uint8_t {
  SampleTooLarge = 0,
  BadFragmentSize = 1,
  ZeroStartingNumber = 2,
  BeyondSample = 3,
  LengthMismatch = 4,
  InconsistentSample = 5,
  NoFragments = 6,
  Evicted = 7,
  NoCapacity = 8,
  // Storing the fragment would exceed max_buffered_bytes, or the room the
  // caller granted, and no higher sample under assembly could make way.
  OverBudget = 9,
};

// One sample under assembly.
class FragmentBuffer {
 public:
  // Data is kept in pages of this size, each allocated when first written.
  static constexpr std::size_t kPageBytes = 16384;

  // created: when its first fragment arrived, its progress until another one comes.
  FragmentBuffer(std::uint32_t total, std::uint16_t fragment_size, RuntimeTime created = {});

  std::uint32_t total() const { return total_; }
  // ceil(total / fragment_size); 0 when the fragment size is 0.
  std::uint32_t count() const { return count_; }
  std::uint16_t fragment_size() const { return fragment_size_; }
  std::uint32_t received_count() const { return received_count_; }
  bool has(FragmentNumber fragment) const;
  // When the buffer last gained a fragment it did not hold (a copy of one it
  // holds is no progress), or was created.
  RuntimeTime last_progress() const { return last_progress_; }

  // Copies bytes to the offset of fragment first and marks first..last
  // received; a fragment new to the buffer makes now its last progress. The
  // caller has checked that the range lies inside the sample.
  void store(FragmentNumber first, FragmentNumber last, std::span<const std::uint8_t> bytes, RuntimeTime now);
  // The lowest fragment not yet received; count + 1 when none is missing.
  std::uint64_t first_missing() const;
  bool complete() const { return count_ != 0 && received_count_ == count_; }
  // What the first fragment that carried inline QoS said of the sample's
  // instance; Alive without a key hash until one does.
  sample_lifecycle::SampleLifecycle lifecycle() const { return lifecycle_.value_or(sample_lifecycle::SampleLifecycle{}); }
  // Keeps what frag's inline QoS says, unless an earlier fragment said it.
  void note_inline_qos(const DataFragSubmessage& frag);
  // The whole sample, exactly total octets; only once complete.
  std::vector<std::uint8_t> assemble() const;
  // Octets held for data and bitmap: what this buffer costs.
  std::size_t allocated_bytes() const;
  // Octets held as the budget counts them: page and bitmap sizes.
  std::size_t held_bytes() const { return held_bytes_; }
  // held_bytes of a complete buffer of total octets in fragments of fragment_size (above 0).
  static std::uint64_t footprint(std::uint64_t total, std::uint16_t fragment_size);
  // How many octets held_bytes grows by when fragments first..last are stored.
  std::size_t growth_for(FragmentNumber first, FragmentNumber last) const;

 private:
  std::uint32_t total_;
  std::uint32_t count_;
  std::uint16_t fragment_size_;
  std::vector<std::uint64_t> received_;  // bit f - 1 for fragment f
  std::uint32_t received_count_ = 0;
  std::map<std::size_t, std::vector<std::uint8_t>> pages_;  // page index -> its octets
  std::size_t held_bytes_ = 0;
  RuntimeTime last_progress_;
  // Kept as the few octets the reader needs, not as the list: the budget
  // counts only pages and bitmaps.
  std::optional<sample_lifecycle::SampleLifecycle> lifecycle_;
};

struct CompletedSample {
  SequenceNumber sn = 0;
  std::vector<std::uint8_t> bytes;
  sample_lifecycle::SampleLifecycle lifecycle;
};

class FragmentAssembler {
 public:
  explicit FragmentAssembler(AssemblerCaps caps) : caps_(caps) {}

  // Stores the fragments of one DATA_FRAG, received at now; returns the
  // sample it completes. room: how many octets this assembler may grow by on
  // this insert, besides its own max_buffered_bytes (a budget shared with
  // other assemblers).
  std::optional<CompletedSample> insert(const DataFragSubmessage& frag,
                                        std::uint64_t room = std::numeric_limits<std::uint64_t>::max(),
                                        RuntimeTime now = {});
  // How many octets insert would add to buffered_bytes for frag; 0 for one it
  // refuses before storing anything, or that lies in pages already held.
  std::uint64_t growth_for(const DataFragSubmessage& frag) const;
  // The fragments still missing for sn, at most 256 from the lowest one.
  FragmentNumberSet missing_fragments(SequenceNumber sn) const;
  void discard(SequenceNumber sn);
  // Drops every buffer numbered first..last (a GAP over any width).
  void discard_range(SequenceNumber first, SequenceNumber last);
  // Pending sequence numbers, ascending; all of them are incomplete.
  std::vector<SequenceNumber> incomplete_sns() const;
  bool has_incomplete() const { return !pending_.empty(); }
  // Octets the pending buffers hold, as max_buffered_bytes counts them.
  std::uint64_t buffered_bytes() const { return buffered_bytes_; }

  const FragmentBuffer* buffer(SequenceNumber sn) const;
  // Statistics: refusals and evictions (saturating) and the latest reason.
  std::uint64_t dropped() const { return dropped_; }
  std::optional<DropReason> last_drop() const { return last_drop_; }

 private:
  // The reason insert refuses frag before looking at the buffers, if any.
  std::optional<DropReason> check(const DataFragSubmessage& frag) const;
  void count_drop(DropReason reason);
  std::nullopt_t refuse(DropReason reason);
  void erase(std::map<SequenceNumber, FragmentBuffer>::iterator it);
  // Makes room for growth octets by discarding samples numbered above sn,
  // highest first; false when even that leaves too little.
  bool make_room(SequenceNumber sn, std::uint64_t growth, std::uint64_t room);

  std::map<SequenceNumber, FragmentBuffer> pending_;
  AssemblerCaps caps_;
  std::uint64_t buffered_bytes_ = 0;
  std::uint64_t dropped_ = 0;
  std::optional<DropReason> last_drop_;
};

}  // namespace trellic_rtps::fragment_assembler
