/*
 * Encodes and decodes the bodies of RTPS submessages (DATA, DATA_FRAG, HEARTBEAT, HEARTBEAT_FRAG,
 * ACKNACK, NACK_FRAG, GAP and INFO_REPLY). Each write_body returns a WrittenBody holding the body
 * octets and the flags octet. The flags carry the endianness bit and a presence bit derived from
 * each optional part, so the two cannot disagree. Each read_body takes the body span, the byte
 * order and the flag bits decoded by its caller. It checks the length before each load and returns
 * a WireError instead of reading past the end. Sequence numbers, entity ids and bitmap sets go
 * through the shared helpers below, and payloads are copied into SharedBytes, so a decoded message
 * does not point into the input buffer.
 */
#include "trellic/rtps/wire/submessages.hpp"

#include <algorithm>
#include <array>

#include "trellic/foundation/bounded_reserve.hpp"
#include "trellic/foundation/checked.hpp"
#include "trellic/foundation/endian.hpp"

namespace trellic_rtps::submessages {

namespace endian = trellic_foundation::endian;
namespace checked = trellic_foundation::checked;
using parameter_list::ParameterList;
using Bytes = std::span<const std::uint8_t>;

namespace {

// Octets of input from offset on; zero when the offset lies past the end.
std::size_t remaining(Bytes body, std::size_t offset) { return offset < body.size() ? body.size() - offset : 0; }

// Entity ids are raw octets (three key octets, then the kind), so they are copied as they are,
// whatever the byte order.
void append_entity_id(std::vector<std::uint8_t>& out, const EntityId& id) {
  const auto octets = id.to_bytes();
  out.insert(out.end(), octets.begin(), octets.end());
}

// A sequence number takes 8 octets: first the signed high 32 bits, then the unsigned low 32 bits,
// each in the chosen byte order.
void append_sequence_number(std::vector<std::uint8_t>& out, SequenceNumber sn, bool little) {
  endian::append<std::int32_t>(out, wire_types::sequence_number_high(sn), little);
  endian::append<std::uint32_t>(out, wire_types::sequence_number_low(sn), little);
}

// The fixed-size forms, for bodies written into an array.
void store_entity_id(std::uint8_t* at, const EntityId& id) {
  // Like append_entity_id, but writes at a fixed position; the caller must provide 4 writable
  // octets at at.
  const auto octets = id.to_bytes();
  std::copy(octets.begin(), octets.end(), at);
}

// The caller must provide 8 writable octets at at; the halves are placed as in
// append_sequence_number.
void store_sequence_number(std::uint8_t* at, SequenceNumber sn, bool little) {
  endian::store<std::int32_t>(at, wire_types::sequence_number_high(sn), little);
  endian::store<std::uint32_t>(at + 4, wire_types::sequence_number_low(sn), little);
}

// Inverse of store_sequence_number; the caller must already have checked that 8 octets remain at
// at.
SequenceNumber load_sequence_number(const std::uint8_t* at, bool little) {
  return wire_types::sequence_number_from_parts(endian::load<std::int32_t>(at, little),
                                                endian::load<std::uint32_t>(at + 4, little));
}

// Writes only the words. The count is not written here, because readers derive it from num_bits.
void append_words(std::vector<std::uint8_t>& out, const std::vector<std::uint32_t>& words, bool little) {
  for (const auto word : words) endian::append<std::uint32_t>(out, word, little);
}

// Where the inline QoS (or, without it, the serialized payload) of a DATA or
// DATA_FRAG begins: octetsToInlineQos counts from the octet after itself, so
// a sender may put fields of its own between the fixed ones and the QoS. One
// that points into the fixed fields or past the body is malformed.
std::expected<std::size_t, WireError> inline_qos_offset(Bytes body, bool little, std::size_t fixed_end,
                                                        const char* into_fixed, const char* past_end) {
  // The field sits at offset 2 and counts from offset 4. For example, 16 gives 20 (just past
  // DATA's writerSN), 12 gives 16, which is rejected as lying inside the fixed fields, and a value
  // landing exactly on body.size() is accepted and leaves nothing after it. Callers check the body
  // length first, so this read is in range.
  const std::size_t at = 4 + endian::load<std::uint16_t>(body.data() + 2, little);
  if (at < fixed_end) return std::unexpected(WireError::malformed(into_fixed));
  if (at > body.size()) return std::unexpected(WireError::malformed(past_end));
  return at;
}

// Only the little-endian case sets the endianness bit; big-endian bodies leave it clear.
std::uint8_t endian_flag(bool little) { return little ? kFlagLittleEndian : 0; }
std::uint8_t flag_if(bool set, std::uint8_t bit) { return set ? bit : 0; }

// Reads the num_bits field and the words that follow it, shared by both set
// kinds. numbits_at is where num_bits sits.
std::expected<std::pair<std::uint32_t, std::vector<std::uint32_t>>, WireError> read_bitmap(
    Bytes body, std::size_t numbits_at, bool little, const char* too_many_bits) {
  // num_bits is checked against the limit before any words are counted or allocated, so a forged
  // count cannot drive a large allocation.
  if (remaining(body, numbits_at) < 4) return std::unexpected(WireError::truncated(4, numbits_at));
  const auto num_bits = endian::load<std::uint32_t>(body.data() + numbits_at, little);
  if (num_bits > RTPS_BITMAP_MAX_BITS) return std::unexpected(WireError::malformed(too_many_bits));
  // Rounds up to whole 32-bit words. For example, num_bits 40 gives 2 words (8 octets), 0 gives
  // none, and the 256 limit gives at most 8.
  const std::size_t words = (num_bits + 31) / 32;
  const std::size_t first_word = numbits_at + 4;
  if (remaining(body, first_word) < 4 * words) return std::unexpected(WireError::truncated(4 * words, first_word));
  // The vector is allocated only after the words are known to fit in the body.
  std::vector<std::uint32_t> bitmap(words);
  for (std::size_t i = 0; i < words; ++i) bitmap[i] = endian::load<std::uint32_t>(body.data() + first_word + 4 * i, little);
  return std::pair{num_bits, std::move(bitmap)};
}

}  // namespace

// Layout: an 8-octet base, a 4-octet num_bits, then the words. A reader derives the word count
// from num_bits, so bitmap must hold (num_bits+31)/32 words for anything written after the set to
// be found.
void SequenceNumberSet::write_to(std::vector<std::uint8_t>& out, bool little_endian) const {
  append_sequence_number(out, bitmap_base, little_endian);
  endian::append<std::uint32_t>(out, num_bits, little_endian);
  append_words(out, bitmap, little_endian);
}

std::expected<std::pair<SequenceNumberSet, std::size_t>, WireError> SequenceNumberSet::read_from(
    Bytes body, std::size_t offset, bool little_endian) {
  // Needs the 8-octet base here; read_bitmap checks num_bits and the words itself.
  if (remaining(body, offset) < 8) return std::unexpected(WireError::truncated(8, offset));
  SequenceNumberSet set;
  set.bitmap_base = load_sequence_number(body.data() + offset, little_endian);
  auto bitmap = read_bitmap(body, offset + 8, little_endian,
                            "SequenceNumberSet.numBits exceeds RTPS_BITMAP_MAX_BITS (256)");
  if (!bitmap) return std::unexpected(bitmap.error());
  set.num_bits = bitmap->first;
  set.bitmap = std::move(bitmap->second);
  // Returned so callers know where the next field starts. For example, offset 8 with num_bits 40
  // gives 8 + 12 + 8 = 28.
  const std::size_t end = offset + 12 + 4 * set.bitmap.size();
  return std::pair{std::move(set), end};
}

// Bits are read most significant first: bit i lives in word i/32 at position 31 - i%32. For
// example, base 100 with bitmap[0] = 0x40000000 yields only 101.
std::vector<SequenceNumber> SequenceNumberSet::set_sequence_numbers() const {
  std::vector<SequenceNumber> numbers;
  for (std::uint32_t i = 0; i < num_bits; ++i) {
    const std::size_t word = i / 32;
    // Stops early if the bitmap holds fewer words than num_bits calls for, rather than indexing
    // past it.
    if (word >= bitmap.size()) break;
    if ((bitmap[word] >> (31 - i % 32) & 1u) == 0) continue;
    // A base near the top of the range cannot name numbers past it.
    const auto sn = checked::add<SequenceNumber>(bitmap_base, i);
    // Once the sum overflows, later bits would overflow too, so the loop ends and keeps the
    // numbers already collected.
    if (!sn) break;
    numbers.push_back(*sn);
  }
  return numbers;
}

// Same layout as SequenceNumberSet, except that the base is a single unsigned 32-bit fragment
// number.
void FragmentNumberSet::write_to(std::vector<std::uint8_t>& out, bool little_endian) const {
  endian::append<std::uint32_t>(out, bitmap_base, little_endian);
  endian::append<std::uint32_t>(out, num_bits, little_endian);
  append_words(out, bitmap, little_endian);
}

std::expected<std::pair<FragmentNumberSet, std::size_t>, WireError> FragmentNumberSet::read_from(
    Bytes body, std::size_t offset, bool little_endian) {
  // Needs the 4-octet base here. The set then ends at offset + 8 + 4 × words, because the base is
  // 4 octets shorter than a sequence number's.
  if (remaining(body, offset) < 4) return std::unexpected(WireError::truncated(4, offset));
  FragmentNumberSet set;
  set.bitmap_base = endian::load<std::uint32_t>(body.data() + offset, little_endian);
  auto bitmap = read_bitmap(body, offset + 4, little_endian,
                            "FragmentNumberSet.numBits exceeds RTPS_BITMAP_MAX_BITS (256)");
  if (!bitmap) return std::unexpected(bitmap.error());
  set.num_bits = bitmap->first;
  set.bitmap = std::move(bitmap->second);
  const std::size_t end = offset + 8 + 4 * set.bitmap.size();
  return std::pair{std::move(set), end};
}

// --- DATA -------------------------------------------------------------------

std::array<std::uint8_t, DataSubmessage::kFixedBodySize> DataSubmessage::fixed_body(bool little_endian) const {
  // Fixed layout: extraFlags at 0, octetsToInlineQos at 2, readerId at 4, writerId at 8 and
  // writerSN at 12.
  std::array<std::uint8_t, kFixedBodySize> out{};
  endian::store<std::uint16_t>(out.data(), extra_flags, little_endian);
  // Counted from offset 4, so 16 puts the QoS (or the payload) at offset 20 and leaves no extra
  // fields in between.
  endian::store<std::uint16_t>(out.data() + 2, 16, little_endian);  // octetsToInlineQos: right after writerSN
  store_entity_id(out.data() + 4, reader_id);
  store_entity_id(out.data() + 8, writer_id);
  store_sequence_number(out.data() + 12, writer_sn, little_endian);
  return out;
}

// Flag bits: 0x02 means inline QoS is present, 0x04 is the data flag, 0x08 is the key flag and
// 0x10 is the non-standard payload flag; bit 0 is the byte order.
std::uint8_t DataSubmessage::flags(bool little_endian) const {
  // The data flag (bit 2) is set even for an empty payload.
  return endian_flag(little_endian) | flag_if(inline_qos.has_value(), 0x02) | 0x04 | flag_if(key_flag, 0x08) |
         flag_if(non_standard_payload_flag, 0x10);
}

// The QoS is encoded first, so a to_bytes failure returns before any body octets are built. The
// order fixed → QoS → payload matches the offset of 16 written by fixed_body.
std::expected<WrittenBody, WireError> DataSubmessage::write_body(bool little_endian) const {
  WrittenBody out;
  std::vector<std::uint8_t> qos;
  if (inline_qos) {
    auto bytes = inline_qos->to_bytes(little_endian);
    if (!bytes) return std::unexpected(bytes.error());
    qos = std::move(*bytes);
  }
  // Reserves the exact final size, so the three inserts below do not reallocate.
  out.body.reserve(kFixedBodySize + qos.size() + payload.size());
  const auto fixed = fixed_body(little_endian);
  out.body.insert(out.body.end(), fixed.begin(), fixed.end());
  out.body.insert(out.body.end(), qos.begin(), qos.end());
  out.body.insert(out.body.end(), payload.span().begin(), payload.span().end());
  out.flags = flags(little_endian);
  return out;
}

std::expected<DataSubmessage, WireError> DataSubmessage::read_body_with_flags(Bytes body, bool little_endian,
                                                                             std::uint8_t flags) {
  // Enforcing 20 octets up front makes every fixed-offset load below, and the read at offset 2
  // inside inline_qos_offset, stay in range.
  if (body.size() < 20) return std::unexpected(WireError::truncated(20, 0));
  const auto qos_at = inline_qos_offset(body, little_endian, kFixedBodySize,
                                        "DATA.octetsToInlineQos points into its fixed fields",
                                        "DATA.octetsToInlineQos points past the submessage");
  if (!qos_at) return std::unexpected(qos_at.error());
  DataSubmessage data;
  data.extra_flags = endian::load<std::uint16_t>(body.data(), little_endian);
  data.reader_id = EntityId::from_bytes(body.data() + 4);
  data.writer_id = EntityId::from_bytes(body.data() + 8);
  data.writer_sn = load_sequence_number(body.data() + 12, little_endian);
  // Any sender-specific octets between the fixed fields and qos_at are skipped, not kept.
  std::size_t payload_at = *qos_at;
  // from_bytes returns the list and the number of octets it used, and the payload starts right
  // after them. Without the 0x02 flag, everything from qos_at on is payload.
  if (flags & 0x02) {
    auto qos = ParameterList::from_bytes(body.subspan(payload_at), little_endian);
    if (!qos) return std::unexpected(qos.error());
    data.inline_qos = std::move(qos->first);
    payload_at += qos->second;
  }
  // The data flag (0x04) is not consulted: whatever follows becomes the payload, and the payload
  // is empty when nothing follows.
  data.payload = SharedBytes::copy_of(body.subspan(payload_at));
  data.key_flag = (flags & 0x08) != 0;
  data.non_standard_payload_flag = (flags & 0x10) != 0;
  return data;
}

// --- DATA_FRAG --------------------------------------------------------------

WrittenBody DataFragSubmessage::write_body(bool little_endian) const {
  // 32 is the size of the header that write_header appends.
  WrittenBody out;
  out.body.reserve(32 + fragment.size());
  // Only the header and the fragment are written. flags() never sets the inline-QoS bit, so the
  // body and the flags stay consistent.
  write_header(out.body, little_endian);
  out.body.insert(out.body.end(), fragment.span().begin(), fragment.span().end());
  out.flags = flags(little_endian);
  return out;
}

// Bits 2 to 4 are passed through as stored, so a message that was read and then rewritten keeps
// them.
std::uint8_t DataFragSubmessage::flags(bool little_endian) const {
  return endian_flag(little_endian) | flag_if(flag_bit_2, 0x04) | flag_if(flag_bit_3, 0x08) |
         flag_if(flag_bit_4, 0x10);
}

void DataFragSubmessage::write_header(std::vector<std::uint8_t>& out, bool little_endian) const {
  endian::append<std::uint16_t>(out, extra_flags, little_endian);
  // Counted from offset 4, so 28 points to offset 32, the octet just after sampleSize.
  endian::append<std::uint16_t>(out, 28, little_endian);  // octetsToInlineQos: right after sampleSize
  append_entity_id(out, reader_id);
  append_entity_id(out, writer_id);
  append_sequence_number(out, writer_sn, little_endian);
  endian::append<std::uint32_t>(out, fragment_starting_num, little_endian);
  endian::append<std::uint16_t>(out, fragments_in_submessage, little_endian);
  endian::append<std::uint16_t>(out, fragment_size, little_endian);
  endian::append<std::uint32_t>(out, sample_size, little_endian);
}

std::expected<DataFragSubmessage, WireError> DataFragSubmessage::read_body(Bytes body, bool little_endian,
                                                                           bool inline_qos_flag, bool flag_bit_2,
                                                                           bool flag_bit_3, bool flag_bit_4) {
  // 32 is the full fixed header: ids at 4 and 8, writerSN at 12, fragmentStartingNum at 20,
  // fragmentsInSubmessage at 24, fragmentSize at 26 and sampleSize at 28.
  if (body.size() < 32) return std::unexpected(WireError::truncated(32, 0));
  const auto qos_at = inline_qos_offset(body, little_endian, 32,
                                        "DATA_FRAG.octetsToInlineQos points into its fixed fields",
                                        "DATA_FRAG.octetsToInlineQos points past the submessage");
  if (!qos_at) return std::unexpected(qos_at.error());
  DataFragSubmessage frag;
  frag.extra_flags = endian::load<std::uint16_t>(body.data(), little_endian);
  frag.reader_id = EntityId::from_bytes(body.data() + 4);
  frag.writer_id = EntityId::from_bytes(body.data() + 8);
  frag.writer_sn = load_sequence_number(body.data() + 12, little_endian);
  frag.fragment_starting_num = endian::load<std::uint32_t>(body.data() + 20, little_endian);
  frag.fragments_in_submessage = endian::load<std::uint16_t>(body.data() + 24, little_endian);
  frag.fragment_size = endian::load<std::uint16_t>(body.data() + 26, little_endian);
  frag.sample_size = endian::load<std::uint32_t>(body.data() + 28, little_endian);
  std::size_t fragment_at = *qos_at;
  // As in DATA, the QoS list reports how many octets it used, and the fragment data starts after
  // them.
  if (inline_qos_flag) {
    auto qos = ParameterList::from_bytes(body.subspan(fragment_at), little_endian);
    if (!qos) return std::unexpected(qos.error());
    frag.inline_qos = std::move(qos->first);
    fragment_at += qos->second;
  }
  // Copied, and empty when nothing follows the QoS.
  frag.fragment = SharedBytes::copy_of(body.subspan(fragment_at));
  frag.flag_bit_2 = flag_bit_2;
  frag.flag_bit_3 = flag_bit_3;
  frag.flag_bit_4 = flag_bit_4;
  return frag;
}

// --- HEARTBEAT --------------------------------------------------------------

std::array<std::uint8_t, HeartbeatSubmessage::kFixedBodySize> HeartbeatSubmessage::fixed_body(
    bool little_endian) const {
  // Fixed layout: readerId at 0, writerId at 4, firstSN at 8, lastSN at 16 and count at 24.
  std::array<std::uint8_t, kFixedBodySize> out{};
  store_entity_id(out.data(), reader_id);
  store_entity_id(out.data() + 4, writer_id);
  store_sequence_number(out.data() + 8, first_sn, little_endian);
  store_sequence_number(out.data() + 16, last_sn, little_endian);
  endian::store<std::uint32_t>(out.data() + 24, count, little_endian);
  return out;
}

// 0x02 is final, 0x04 is liveliness, and 0x08 marks the group info, which is taken from the
// optional so it matches what write_body appends.
std::uint8_t HeartbeatSubmessage::flags(bool little_endian) const {
  return endian_flag(little_endian) | flag_if(final_flag, 0x02) | flag_if(liveliness_flag, 0x04) |
         flag_if(group_info.has_value(), 0x08);
}

WrittenBody HeartbeatSubmessage::write_body(bool little_endian) const {
  WrittenBody out;
  const auto fixed = fixed_body(little_endian);
  // The group info takes three 8-octet sequence numbers plus a 4-octet count (28 octets), then 12
  // octets per writer prefix.
  out.body.reserve(fixed.size() + (group_info ? 28 + 12 * group_info->writer_set.size() : 0));
  out.body.assign(fixed.begin(), fixed.end());
  if (group_info) {
    append_sequence_number(out.body, group_info->current_gsn, little_endian);
    append_sequence_number(out.body, group_info->first_gsn, little_endian);
    append_sequence_number(out.body, group_info->last_gsn, little_endian);
    // The size is narrowed to 32 bits for the wire count.
    endian::append<std::uint32_t>(out.body, static_cast<std::uint32_t>(group_info->writer_set.size()),
                                  little_endian);
    for (const auto& prefix : group_info->writer_set) {
      out.body.insert(out.body.end(), prefix.bytes.begin(), prefix.bytes.end());
    }
  }
  out.flags = flags(little_endian);
  return out;
}

std::expected<HeartbeatSubmessage, WireError> HeartbeatSubmessage::read_body(Bytes body, bool little_endian,
                                                                             bool final_flag, bool liveliness_flag,
                                                                             bool group_info_flag) {
  if (body.size() < 28) return std::unexpected(WireError::truncated(28, 0));
  HeartbeatSubmessage heartbeat;
  heartbeat.reader_id = EntityId::from_bytes(body.data());
  heartbeat.writer_id = EntityId::from_bytes(body.data() + 4);
  heartbeat.first_sn = load_sequence_number(body.data() + 8, little_endian);
  heartbeat.last_sn = load_sequence_number(body.data() + 16, little_endian);
  heartbeat.count = endian::load<std::uint32_t>(body.data() + 24, little_endian);
  heartbeat.final_flag = final_flag;
  heartbeat.liveliness_flag = liveliness_flag;
  // Without the group-info flag, any octets after the first 28 are ignored.
  if (!group_info_flag) return heartbeat;

  // 56 = 28 fixed + 24 for the three group sequence numbers + 4 for the writer count. The error
  // reports the 28 missing octets at offset 28.
  if (body.size() < 56) return std::unexpected(WireError::truncated(28, 28));
  HeartbeatGroupInfo group;
  group.current_gsn = load_sequence_number(body.data() + 28, little_endian);
  group.first_gsn = load_sequence_number(body.data() + 36, little_endian);
  group.last_gsn = load_sequence_number(body.data() + 44, little_endian);
  // Held as 64 bits, so 12 × writers cannot overflow even for the largest 32-bit count.
  const std::uint64_t writers = endian::load<std::uint32_t>(body.data() + 52, little_endian);
  // For example, 2 writers need 24 octets after offset 56, so the body must be at least 80 octets.
  if (remaining(body, 56) < 12 * writers) {
    return std::unexpected(WireError::malformed("HEARTBEAT.groupInfo.writerSet length exceeds body"));
  }
  group.writer_set.resize(writers);  // bounded by the body, checked just above
  for (std::size_t i = 0; i < writers; ++i) {
    const auto* at = body.data() + 56 + 12 * i;
    std::copy(at, at + 12, group.writer_set[i].bytes.begin());
  }
  heartbeat.group_info = std::move(group);
  return heartbeat;
}

// --- HEARTBEAT_FRAG ---------------------------------------------------------

std::expected<HeartbeatFragSubmessage, WireError> HeartbeatFragSubmessage::read_body(Bytes body,
                                                                                     bool little_endian) {
  // Layout: readerId at 0, writerId at 4, writerSN at 8, lastFragmentNum at 16 and count at 20. No
  // flags are read.
  if (body.size() < 24) return std::unexpected(WireError::truncated(24, 0));
  HeartbeatFragSubmessage heartbeat;
  heartbeat.reader_id = EntityId::from_bytes(body.data());
  heartbeat.writer_id = EntityId::from_bytes(body.data() + 4);
  heartbeat.writer_sn = load_sequence_number(body.data() + 8, little_endian);
  heartbeat.last_fragment_num = endian::load<std::uint32_t>(body.data() + 16, little_endian);
  heartbeat.count = endian::load<std::uint32_t>(body.data() + 20, little_endian);
  return heartbeat;
}

// --- ACKNACK ----------------------------------------------------------------

WrittenBody AckNackSubmessage::write_body(bool little_endian) const {
  // Layout: the two ids, the sequence-number set and the count. The only flag besides byte order
  // is final (0x02).
  WrittenBody out;
  append_entity_id(out.body, reader_id);
  append_entity_id(out.body, writer_id);
  reader_sn_state.write_to(out.body, little_endian);
  endian::append<std::uint32_t>(out.body, count, little_endian);
  out.flags = endian_flag(little_endian) | flag_if(final_flag, 0x02);
  return out;
}

std::expected<AckNackSubmessage, WireError> AckNackSubmessage::read_body(Bytes body, bool little_endian,
                                                                         bool final_flag) {
  // Only the ids are checked here, because the set reader checks its own length. For example, with
  // num_bits 0 the set ends at 20, the count sits at 20, and the body needs 24 octets.
  if (body.size() < 8) return std::unexpected(WireError::truncated(8, 0));
  AckNackSubmessage acknack;
  acknack.reader_id = EntityId::from_bytes(body.data());
  acknack.writer_id = EntityId::from_bytes(body.data() + 4);
  auto set = SequenceNumberSet::read_from(body, 8, little_endian);
  if (!set) return std::unexpected(set.error());
  acknack.reader_sn_state = std::move(set->first);
  const std::size_t count_at = set->second;
  if (remaining(body, count_at) < 4) return std::unexpected(WireError::truncated(4, count_at));
  acknack.count = endian::load<std::uint32_t>(body.data() + count_at, little_endian);
  acknack.final_flag = final_flag;
  return acknack;
}

// --- NACK_FRAG --------------------------------------------------------------

WrittenBody NackFragSubmessage::write_body(bool little_endian) const {
  // Layout: ids, writerSN, the fragment-number set and the count. No flag besides byte order is
  // set.
  WrittenBody out;
  append_entity_id(out.body, reader_id);
  append_entity_id(out.body, writer_id);
  append_sequence_number(out.body, writer_sn, little_endian);
  fragment_number_state.write_to(out.body, little_endian);
  endian::append<std::uint32_t>(out.body, count, little_endian);
  out.flags = endian_flag(little_endian);
  return out;
}

std::expected<NackFragSubmessage, WireError> NackFragSubmessage::read_body(Bytes body, bool little_endian) {
  // 28 is the size with an empty bitmap: ids (8) + writerSN (8) + base (4) + num_bits (4) + count
  // (4). Longer bitmaps are checked by the set reader and the count check.
  if (body.size() < 28) return std::unexpected(WireError::truncated(28, 0));
  NackFragSubmessage nackfrag;
  nackfrag.reader_id = EntityId::from_bytes(body.data());
  nackfrag.writer_id = EntityId::from_bytes(body.data() + 4);
  nackfrag.writer_sn = load_sequence_number(body.data() + 8, little_endian);
  auto set = FragmentNumberSet::read_from(body, 16, little_endian);
  if (!set) return std::unexpected(set.error());
  nackfrag.fragment_number_state = std::move(set->first);
  const std::size_t count_at = set->second;
  if (remaining(body, count_at) < 4) return std::unexpected(WireError::truncated(4, count_at));
  nackfrag.count = endian::load<std::uint32_t>(body.data() + count_at, little_endian);
  return nackfrag;
}

// --- GAP --------------------------------------------------------------------

WrittenBody GapSubmessage::write_body(bool little_endian) const {
  // Layout: ids, gapStart, gapList, then the optional 16-octet group info (flag 0x04), then the
  // optional 4-octet filtered count (flag 0x08), in that order.
  WrittenBody out;
  append_entity_id(out.body, reader_id);
  append_entity_id(out.body, writer_id);
  append_sequence_number(out.body, gap_start, little_endian);
  gap_list.write_to(out.body, little_endian);
  if (group_info) {
    append_sequence_number(out.body, group_info->gap_start_gsn, little_endian);
    append_sequence_number(out.body, group_info->gap_end_gsn, little_endian);
  }
  if (filtered_count) endian::append<std::uint32_t>(out.body, *filtered_count, little_endian);
  out.flags = endian_flag(little_endian) | flag_if(group_info.has_value(), 0x04) |
              flag_if(filtered_count.has_value(), 0x08);
  return out;
}

std::expected<GapSubmessage, WireError> GapSubmessage::read_body(Bytes body, bool little_endian,
                                                                 bool group_info_flag, bool filtered_count_flag) {
  // 16 covers the ids and gapStart; the set reader and the checks below cover the rest.
  if (body.size() < 16) return std::unexpected(WireError::truncated(16, 0));
  GapSubmessage gap;
  gap.reader_id = EntityId::from_bytes(body.data());
  gap.writer_id = EntityId::from_bytes(body.data() + 4);
  gap.gap_start = load_sequence_number(body.data() + 8, little_endian);
  auto set = SequenceNumberSet::read_from(body, 16, little_endian);
  if (!set) return std::unexpected(set.error());
  gap.gap_list = std::move(set->first);
  std::size_t at = set->second;
  // Group info is read before the filtered count, the same order write_body uses, so the two
  // optional parts line up.
  if (group_info_flag) {
    if (remaining(body, at) < 16) return std::unexpected(WireError::truncated(16, at));
    gap.group_info = GapGroupInfo{load_sequence_number(body.data() + at, little_endian),
                                  load_sequence_number(body.data() + at + 8, little_endian)};
    at += 16;
  }
  if (filtered_count_flag) {
    if (remaining(body, at) < 4) return std::unexpected(WireError::truncated(4, at));
    gap.filtered_count = endian::load<std::uint32_t>(body.data() + at, little_endian);
  }
  return gap;
}

// --- INFO_REPLY -------------------------------------------------------------

std::expected<std::vector<Locator>, WireError> InfoReplySubmessage::read_locator_list(Bytes body,
                                                                                     std::size_t& cursor,
                                                                                     bool little_endian) {
  // cursor is read and advanced only on success, so on failure it keeps its value and the caller's
  // position is unchanged.
  if (remaining(body, cursor) < 4) return std::unexpected(WireError::truncated(4, cursor));
  // Held as 64 bits, so the size product below cannot overflow.
  const std::uint64_t count = endian::load<std::uint32_t>(body.data() + cursor, little_endian);
  const std::size_t first = cursor + 4;
  if (remaining(body, first) < wire_types::kLocatorSize * count) {
    return std::unexpected(WireError::malformed("InfoReply.locatorList length exceeds body"));
  }
  std::vector<Locator> locators;
  // The reservation is bounded by the octets left, so a large count alone cannot force a big
  // allocation.
  trellic_foundation::reserve_bounded(locators, count, remaining(body, first));
  for (std::size_t i = 0; i < count; ++i) {
    const auto locator = Locator::from_bytes(body.data() + first + wire_types::kLocatorSize * i, little_endian);
    // A single locator with an unaccepted kind fails the whole list.
    if (!wire_types::is_accepted_locator_kind(locator.kind)) {
      return std::unexpected(WireError::invalid_locator_kind(locator.kind));
    }
    locators.push_back(locator);
  }
  // For example, cursor 0 with count 2 moves to 4 + 2 × kLocatorSize, where the multicast list, if
  // any, begins.
  cursor = first + wire_types::kLocatorSize * count;
  return locators;
}

std::expected<InfoReplySubmessage, WireError> InfoReplySubmessage::read_body(Bytes body, bool little_endian,
                                                                             bool multicast_flag) {
  // The unicast list is always present and starts at offset 0. The multicast list follows only
  // when the flag is set, and any octets after the last list are ignored.
  InfoReplySubmessage reply;
  std::size_t cursor = 0;
  auto unicast = read_locator_list(body, cursor, little_endian);
  if (!unicast) return std::unexpected(unicast.error());
  reply.unicast_locators = std::move(*unicast);
  if (multicast_flag) {
    auto multicast = read_locator_list(body, cursor, little_endian);
    if (!multicast) return std::unexpected(multicast.error());
    reply.multicast_locators = std::move(*multicast);
  }
  return reply;
}

}  // namespace trellic_rtps::submessages
