/*
 * Reassembles samples that arrive as DATA_FRAG submessages. FragmentAssembler maps each sequence
 * number to a FragmentBuffer. insert validates a submessage with check, measures its fragment
 * octets with fragment_octets, and computes how much the buffer would grow. It then makes room
 * within its caps and the caller's room by evicting higher sequence numbers, stores the fragments,
 * and returns the sample once every fragment has arrived, erasing its buffer. A buffer holds its
 * bytes in pages of kPageBytes, allocated on first write, plus a bitmap of received fragments, and
 * held_bytes_ counts both. buffered_bytes_ is the sum over all buffers and must be adjusted
 * wherever a buffer is created, grown or removed.
 */
#include "trellic/rtps/endpoints/fragment_assembler.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <utility>

#include "trellic/foundation/checked.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"
#include "endpoints/set_bitmap.hpp"

namespace trellic_rtps::fragment_assembler {

namespace checked = trellic_foundation::checked;

FragmentBuffer::FragmentBuffer(std::uint32_t total, std::uint16_t fragment_size, RuntimeTime created)
    : total_(total),
      count_(fragment_size == 0 ? 0
                                : static_cast<std::uint32_t>((std::uint64_t{total} + fragment_size - 1) /
                                                             fragment_size)),
      fragment_size_(fragment_size),
      last_progress_(created) {}

bool FragmentBuffer::has(FragmentNumber fragment) const {
  // Fragment numbers start at 1, and fragment k is bit k - 1. Numbers past the bitmap report as
  // not received.
  if (fragment == 0) return false;
  const std::size_t bit = fragment - 1;
  return bit / 64 < received_.size() && (received_[bit / 64] >> (bit % 64) & 1) != 0;
}

void FragmentBuffer::store(FragmentNumber first, FragmentNumber last, std::span<const std::uint8_t> bytes,
                           RuntimeTime now) {
  // Copying may cross page boundaries. Each page is sized on first touch so the last one ends
  // exactly at total_. Callers pass only bytes that end within total_, as fragment_octets ensures.
  std::size_t offset = std::size_t{first - 1} * fragment_size_;
  while (!bytes.empty()) {
    const std::size_t index = offset / kPageBytes;
    const std::size_t within = offset % kPageBytes;
    auto& page = pages_[index];
    if (page.empty()) {
      page.resize(std::min(kPageBytes, std::size_t{total_} - index * kPageBytes));
      held_bytes_ += page.size();
    }
    const std::size_t n = std::min(page.size() - within, bytes.size());
    std::memcpy(page.data() + within, bytes.data(), n);
    bytes = bytes.subspan(n);
    offset += n;
  }
  // The bitmap grows to cover last, and its new words count toward held_bytes_ just like pages do.
  const std::size_t words = (std::size_t{last} + 63) / 64;
  if (received_.size() < words) {
    held_bytes_ += (words - received_.size()) * sizeof(std::uint64_t);
    received_.resize(words);
  }
  for (std::size_t bit = first - 1; bit < last; ++bit) {
    std::uint64_t& word = received_[bit / 64];
    const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
    // Only newly set bits raise received_count_ and move last_progress_, so a repeated fragment
    // neither completes a sample early nor counts as progress.
    if ((word & mask) == 0) {
      word |= mask;
      ++received_count_;
      last_progress_ = now;
    }
  }
}

void FragmentBuffer::note_inline_qos(const DataFragSubmessage& frag) {
  // The first fragment carrying inline QoS decides the lifecycle. Later fragments cannot change
  // it.
  if (!frag.inline_qos || lifecycle_) return;
  // Flag bit 2 of a DATA_FRAG is its key flag.
  lifecycle_ = sample_lifecycle::lifecycle_of(frag.inline_qos, frag.flag_bit_2);
}

// Computes, without allocating, exactly what store would allocate for fragments first..last: the
// missing pages they touch plus any new bitmap words. insert adds this to buffered_bytes_ while
// store adds the same amount to held_bytes_, so the two must agree.
std::size_t FragmentBuffer::growth_for(FragmentNumber first, FragmentNumber last) const {
  std::size_t growth = 0;
  const std::size_t begin = std::size_t{first - 1} * fragment_size_;
  const std::size_t end = std::min(std::size_t{last} * fragment_size_, std::size_t{total_});
  for (std::size_t index = begin / kPageBytes; index * kPageBytes < end; ++index) {
    if (!pages_.contains(index)) growth += std::min(kPageBytes, std::size_t{total_} - index * kPageBytes);
  }
  const std::size_t words = (std::size_t{last} + 63) / 64;
  if (received_.size() < words) growth += (words - received_.size()) * sizeof(std::uint64_t);
  return growth;
}

// The most bytes a whole sample can hold: its total plus its bitmap words. For example, 1000 bytes
// in fragments of 300 gives 4 fragments, which fit in one word, for 1008 bytes. fragment_size must
// be nonzero.
std::uint64_t FragmentBuffer::footprint(std::uint64_t total, std::uint16_t fragment_size) {
  const std::uint64_t fragments = total / fragment_size + (total % fragment_size != 0 ? 1 : 0);
  return total + (fragments / 64 + (fragments % 64 != 0 ? 1 : 0)) * sizeof(std::uint64_t);
}

std::uint64_t FragmentBuffer::first_missing() const {
  for (std::size_t w = 0; w < received_.size(); ++w) {
    if (received_[w] != ~std::uint64_t{0}) {
      // countr_one counts the received run from the low bit: for word 0 holding 0b0111, the answer
      // is fragment 4. The clamp to count_ + 1 means nothing is missing.
      return std::min<std::uint64_t>(w * 64 + std::countr_one(received_[w]) + 1, std::uint64_t{count_} + 1);
    }
  }
  // Every word is full, so the first fragment past the bitmap is missing, unless that lies beyond
  // count_.
  return std::min<std::uint64_t>(received_.size() * 64 + 1, std::uint64_t{count_} + 1);
}

std::vector<std::uint8_t> FragmentBuffer::assemble() const {
  std::vector<std::uint8_t> sample;
  sample.reserve(total_);
  // Called once the sample is complete, when every page exists, so concatenating the pages yields
  // total_ bytes.
  for (const auto& [index, page] : pages_) sample.insert(sample.end(), page.begin(), page.end());
  return sample;
}

std::size_t FragmentBuffer::allocated_bytes() const {
  // Uses capacities rather than sizes, so the result can exceed held_bytes().
  std::size_t bytes = received_.capacity() * sizeof(std::uint64_t);
  for (const auto& [index, page] : pages_) bytes += page.capacity();
  return bytes;
}

void FragmentAssembler::count_drop(DropReason reason) {
  checked::saturating_increment(dropped_);
  last_drop_ = reason;
}

std::nullopt_t FragmentAssembler::refuse(DropReason reason) {
  count_drop(reason);
  return std::nullopt;
}

void FragmentAssembler::erase(std::map<SequenceNumber, FragmentBuffer>::iterator it) {
  buffered_bytes_ -= it->second.held_bytes();
  pending_.erase(it);
}

void FragmentAssembler::discard(SequenceNumber sn) {
  const auto it = pending_.find(sn);
  if (it != pending_.end()) erase(it);
}

bool FragmentAssembler::make_room(SequenceNumber sn, std::uint64_t growth, std::uint64_t room) {
  const std::uint64_t own_limit = caps_.max_buffered_bytes;
  // Growth must fit both this assembler's own cap and the room the caller passed in.
  auto fits = [&] { return buffered_bytes_ + growth <= own_limit && growth <= room; };
  // The lowest samples are the ones delivery waits for: higher ones make way.
  while (!fits() && !pending_.empty() && pending_.rbegin()->first > sn) {
    const std::uint64_t freed = pending_.rbegin()->second.held_bytes();
    erase(std::prev(pending_.end()));
    room = checked::saturating_add(room, freed);
    count_drop(DropReason::Evicted);
  }
  return fits();
}

namespace {

FragmentNumber last_fragment_of(const DataFragSubmessage& frag) {
  // Saturates so that a huge fragment count cannot wrap around to a small fragment number.
  return checked::saturating_add<FragmentNumber>(frag.fragment_starting_num, frag.fragments_in_submessage - 1);
}

// Senders may pad a submessage to a multiple of four octets after its last
// fragment (one whose fragment size is not such a multiple does).
constexpr std::uint64_t kMaxPadding = 3;

// How many of frag's octets are its fragments' (frag passed check): whole
// ones, the sample's last one shorter; none when it carries fewer, or more
// than padding after them, or they do not fit into the sample.
std::optional<std::size_t> fragment_octets(const DataFragSubmessage& frag) {
  const std::uint64_t fs = frag.fragment_size;
  const std::uint64_t size = frag.sample_size;
  // check has already passed, so fs is nonzero. For size 1000, fs 300 and fragments 3..4: count is
  // 4, the last fragment is 4, so last_length is 100, expected is 300 + 100 = 400, and carried
  // sizes of 400 to 403 are accepted.
  const std::uint64_t count = (size + fs - 1) / fs;
  const std::uint64_t last_length = last_fragment_of(frag) < count ? fs : size - (count - 1) * fs;
  const std::uint64_t expected = std::uint64_t{frag.fragments_in_submessage - 1u} * fs + last_length;
  const std::uint64_t carried = frag.fragment.size();
  if (carried < expected || carried - expected > kMaxPadding) return std::nullopt;
  // Rejects fragments whose bytes would end beyond the sample.
  if (std::uint64_t{frag.fragment_starting_num - 1} * fs + expected > size) return std::nullopt;
  return static_cast<std::size_t>(expected);
}

}  // namespace

std::optional<DropReason> FragmentAssembler::check(const DataFragSubmessage& frag) const {
  const std::uint16_t fs = frag.fragment_size;
  // The order of these checks decides which drop reason is reported when several apply.
  if (fs == 0 || fs > caps_.max_fragment_size) return DropReason::BadFragmentSize;
  if (frag.fragments_in_submessage == 0) return DropReason::NoFragments;
  if (frag.sample_size > caps_.max_sample_bytes) return DropReason::SampleTooLarge;
  if (frag.fragment_starting_num == 0) return DropReason::ZeroStartingNumber;
  const std::uint64_t sample_fragments = (std::uint64_t{frag.sample_size} + fs - 1) / fs;
  // Fragments numbered past the sample's fragment count are refused. For example, 1000 bytes in
  // fragments of 300 allow numbers up to 4.
  if (last_fragment_of(frag) > sample_fragments) return DropReason::BeyondSample;
  return std::nullopt;
}

std::uint64_t FragmentAssembler::growth_for(const DataFragSubmessage& frag) const {
  // Predicts how much insert would grow for budgeting. It returns zero for a submessage that
  // insert would refuse or that conflicts with an existing buffer's shape.
  if (check(frag) || !fragment_octets(frag)) return 0;
  const FragmentNumber last = last_fragment_of(frag);
  const auto it = pending_.find(frag.writer_sn);
  if (it == pending_.end()) {
    return FragmentBuffer(frag.sample_size, frag.fragment_size).growth_for(frag.fragment_starting_num, last);
  }
  const FragmentBuffer& buffer = it->second;
  if (buffer.total() != frag.sample_size || buffer.fragment_size() != frag.fragment_size) return 0;
  return buffer.growth_for(frag.fragment_starting_num, last);
}

std::optional<CompletedSample> FragmentAssembler::insert(const DataFragSubmessage& frag, std::uint64_t room,
                                                         RuntimeTime now) {
  if (const auto reason = check(frag)) return refuse(*reason);
  const std::uint16_t fs = frag.fragment_size;
  const FragmentNumber s = frag.fragment_starting_num;
  const std::uint32_t size = frag.sample_size;
  const FragmentNumber last = last_fragment_of(frag);

  auto it = pending_.find(frag.writer_sn);
  if (it != pending_.end()) {
    // Fragments of one sequence number must agree on sample size and fragment size.
    if (it->second.total() != size || it->second.fragment_size() != fs) {
      return refuse(DropReason::InconsistentSample);
    }
  } else {
    // When the pending map is full, the lowest pending sequence number makes way for a new one.
    // The empty check only matters when max_pending_sns is zero.
    if (pending_.size() >= caps_.max_pending_sns) {
      if (pending_.empty()) return refuse(DropReason::NoCapacity);
      erase(pending_.begin());
      count_drop(DropReason::Evicted);
    }
    it = pending_.emplace(frag.writer_sn, FragmentBuffer(size, fs, now)).first;
  }
  FragmentBuffer& buffer = it->second;

  const auto octets = fragment_octets(frag);
  if (!octets) return refuse(DropReason::LengthMismatch);

  const std::size_t growth = buffer.growth_for(s, last);
  // make_room erases only sequence numbers above this one, and erasing from a std::map leaves it
  // valid.
  if (growth > 0 && !make_room(frag.writer_sn, growth, room)) {
    metrics::counters().fragments_over_budget->inc();
    return refuse(DropReason::OverBudget);
  }
  // Only the fragment octets are stored. Any trailing padding is dropped.
  buffer.store(s, last, frag.fragment.span().first(*octets), now);
  buffer.note_inline_qos(frag);
  buffered_bytes_ += growth;
  if (!buffer.complete()) return std::nullopt;
  // The sample is assembled before erase, because erase destroys the buffer.
  CompletedSample done{frag.writer_sn, buffer.assemble(), buffer.lifecycle()};
  erase(it);
  return done;
}

FragmentNumberSet FragmentAssembler::missing_fragments(SequenceNumber sn) const {
  const auto it = pending_.find(sn);
  // An unknown sequence number, or one with no fragments, yields an empty set based at 1.
  if (it == pending_.end() || it->second.count() == 0) return {1, 0, {}};
  const FragmentBuffer& buffer = it->second;
  const std::uint64_t count = buffer.count();
  const std::uint64_t base = buffer.first_missing();
  // Everything has been received, so the set is empty and starts just past the last fragment.
  if (base > count) {
    return {checked::saturating_add<FragmentNumber>(static_cast<FragmentNumber>(count), 1), 0, {}};
  }
  FragmentNumberSet set{static_cast<FragmentNumber>(base), 0, {}};
  // Bit k marks fragment base + k as missing, for up to RTPS_BITMAP_MAX_BITS fragments. For
  // example, with count 5 and fragments 1, 2 and 4 received, base is 3 and bits 0 and 2 are set.
  for (std::uint32_t k = 0; k < submessages::RTPS_BITMAP_MAX_BITS && base + k <= count; ++k) {
    if (buffer.has(static_cast<FragmentNumber>(base + k))) continue;
    set_bitmap::mark_ascending(set.num_bits, set.bitmap, k);
  }
  return set;
}

void FragmentAssembler::discard_range(SequenceNumber first, SequenceNumber last) {
  // The range is inclusive. Each erased buffer's bytes leave buffered_bytes_.
  if (first > last) return;
  auto it = pending_.lower_bound(first);
  while (it != pending_.end() && it->first <= last) {
    buffered_bytes_ -= it->second.held_bytes();
    it = pending_.erase(it);
  }
}

std::vector<SequenceNumber> FragmentAssembler::incomplete_sns() const {
  std::vector<SequenceNumber> sns;
  sns.reserve(pending_.size());
  for (const auto& [sn, buffer] : pending_) sns.push_back(sn);
  return sns;
}

const FragmentBuffer* FragmentAssembler::buffer(SequenceNumber sn) const {
  const auto it = pending_.find(sn);
  return it == pending_.end() ? nullptr : &it->second;
}

}  // namespace trellic_rtps::fragment_assembler
