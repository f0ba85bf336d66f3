/*
 * Tests the RTPS submessage codecs: the SequenceNumberSet and FragmentNumberSet bitmaps,
 * write_body for each submessage kind, and the read_body functions. write_body returns the flags
 * byte apart from the body octets, and each reader takes the byte order and the flag bits it needs
 * as separate arguments. Expected bodies are spelled out octet by octet, and reader failures are
 * compared as WireError values with the octets needed and the offset. octetsToInlineQos placement
 * is swept over both kinds and both byte orders, and a final round trip feeds each written body
 * and its flag bits back into the matching reader.
 */
#include "trellic/rtps/wire/submessages.hpp"

#include "trellic/foundation/endian.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace trellic_rtps::submessages;
using trellic_rtps::SharedBytes;
using trellic_rtps::WireError;
using trellic_rtps::parameter_list::ParameterList;
using trellic_rtps::wire_types::EntityKind;

using Bytes = std::vector<std::uint8_t>;

namespace {

// These are written on the wire as 0, 0, 7, 0x07 and 0, 1, 2, 0x02, and the expected bodies below
// repeat those octets.
const EntityId kReader{{0, 0, 7}, EntityKind::UserReaderWithKey};
const EntityId kWriter{{0, 1, 2}, EntityKind::UserWriterWithKey};

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Flags of a submessage as the datagram walker splits them.
bool bit(std::uint8_t flags, int n) { return (flags >> n) & 1; }

}  // namespace

TEST(SequenceNumberSet, WordCountFollowsNumBits) {
  struct Case {
    std::uint32_t num_bits;
    std::size_t words;
  };
  // A bitmap takes one 32-bit word per started group of 32 bits, so 33 bits need 2 words and 256
  // need 8. The wire size adds 8 octets of base and 4 of numBits.
  for (const auto c : {Case{0, 0}, Case{1, 1}, Case{32, 1}, Case{33, 2}, Case{256, 8}}) {
    const SequenceNumberSet set{5, c.num_bits, std::vector<std::uint32_t>(c.words, 0x80000001u)};
    Bytes wire;
    set.write_to(wire, true);
    ASSERT_EQ(wire.size(), 12 + 4 * c.words) << c.num_bits;
    auto [read, end] = SequenceNumberSet::read_from(wire, 0, true).value();
    EXPECT_EQ(read, set);
    EXPECT_EQ(end, wire.size());
  }
  // Base 5 (high word 0, low word 5), then numBits 0x0101, one past the 256-bit limit. The error
  // is malformed rather than truncated although no words follow, so the limit is checked before
  // the bitmap is read. A FragmentNumberSet's base is only 4 octets, so its numBits sits at offset
  // 4 instead.
  const Bytes too_many = {0, 0, 0, 0, 5, 0, 0, 0, 0x01, 0x01, 0, 0};  // numBits 257
  EXPECT_EQ(SequenceNumberSet::read_from(too_many, 0, true).error(),
            WireError::malformed("SequenceNumberSet.numBits exceeds RTPS_BITMAP_MAX_BITS (256)"));
  EXPECT_EQ(FragmentNumberSet::read_from(Bytes{1, 0, 0, 0, 0x01, 0x01, 0, 0}, 0, true).error(),
            WireError::malformed("FragmentNumberSet.numBits exceeds RTPS_BITMAP_MAX_BITS (256)"));
}

TEST(SequenceNumberSet, ReadErrorsCarryTheirOffsets) {
  // Read at offset 4 so the offsets show they are relative to the body.
  const Bytes base_only = {9, 9, 9, 9, 0, 0, 0, 0, 1, 0, 0, 0};
  const Bytes no_words = concat({base_only, {33, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}});
  auto sn_error = [](Bytes b) { return SequenceNumberSet::read_from(b, 4, true).error(); };
  auto frag_error = [](Bytes b) { return FragmentNumberSet::read_from(b, 4, true).error(); };
  // Only 3 octets follow offset 4, short of the 8-octet base, so the error reports 8 needed at
  // offset 4.
  EXPECT_EQ(sn_error({9, 9, 9, 9, 1, 2, 3}), WireError::truncated(8, 4));
  EXPECT_EQ(sn_error(base_only), WireError::truncated(4, 12));
  EXPECT_EQ(sn_error(no_words), WireError::truncated(8, 16));  // two words, one present
  // Fragment sets have a 4-octet base, so each step needs 4: the base at 4, numBits at 8, then the
  // single word that numBits 1 asks for at 12.
  EXPECT_EQ(frag_error({9, 9, 9, 9, 1, 0}), WireError::truncated(4, 4));
  EXPECT_EQ(frag_error({9, 9, 9, 9, 1, 0, 0, 0}), WireError::truncated(4, 8));
  EXPECT_EQ(frag_error({9, 9, 9, 9, 1, 0, 0, 0, 1, 0, 0, 0}), WireError::truncated(4, 12));
}

TEST(SequenceNumberSet, ListsTheNumbersWhoseBitsAreSet) {
  struct Case {
    SequenceNumberSet set;
    std::vector<SequenceNumber> expected;
  };
  constexpr auto kMax = std::numeric_limits<SequenceNumber>::max();
  // Bit i, counted from the most significant bit of word i / 32, stands for base + i. For example,
  // 0xA0000000 sets bits 0 and 2, giving 10 and 12, and the low bit of word 0 is bit 31, so base 1
  // gives 32. −4294967296 is −2^32, a base with high word −1 and low word 0.
  const Case cases[] = {
      {{10, 3, {0xA0000000u}}, {10, 12}},
      {{10, 1, {0xA0000000u}}, {10}},                     // bits at or beyond numBits are never reported
      {{1, 40, {0x00000001u, 0x80000000u}}, {32, 33}},    // last bit of word 0, first of word 1
      {{1, 64, {0x80000000u}}, {1}},                      // a missing word counts as zero
      {{kMax - 1, 3, {0xE0000000u}}, {kMax - 1, kMax}},  // no number past the top of the range
      {{-4294967296LL, 1, {0x80000000u}}, {-4294967296LL}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.set.set_sequence_numbers(), c.expected);
}

TEST(Submessages, WritersProduceTheseOctets) {
  // DATA with no inline QoS and an empty payload.
  const DataSubmessage empty_data{.reader_id = kReader, .writer_id = kWriter, .writer_sn = 1};
  // Flags 0x05 carry bits 0 and 2 even though the payload is empty. The body is extraFlags 0,
  // octetsToInlineQos 16, the two entity ids and sequence number 1 as high word 0 and low word 1.
  const auto data = empty_data.write_body(true).value();
  EXPECT_EQ(data.flags, 0x05);
  EXPECT_EQ(data.body, (Bytes{0, 0, 16, 0, 0, 0, 7, 0x07, 0, 1, 2, 0x02, 0, 0, 0, 0, 1, 0, 0, 0}));

  // DATA with inline QoS, key flag and payload, in both byte orders.
  DataSubmessage keyed = empty_data;
  keyed.extra_flags = 0x0102;
  // −2^32 has high word −1 and low word 0, hence four 0xFF octets followed by four zeros in both
  // byte orders.
  keyed.writer_sn = -4294967296LL;
  keyed.inline_qos = ParameterList{};
  keyed.inline_qos->push(0x0070, Bytes{0xAA, 0xBB, 0xCC, 0xDD});
  keyed.key_flag = true;
  keyed.payload = SharedBytes(Bytes{0, 7, 0, 0, 'x'});
  const auto keyed_le = keyed.write_body(true).value();
  // Bits 1 and 3 join bits 0 and 2 for the inline QoS and the key. The big-endian 0x0E differs
  // only in bit 0, which marks little endian.
  EXPECT_EQ(keyed_le.flags, 0x0F);
  // After the sequence number come parameter 0x0070 with length 4, the sentinel (id 1, length 0)
  // and then the payload, whose octets are identical in both orders.
  EXPECT_EQ(keyed_le.body, (Bytes{0x02, 0x01, 16, 0, 0, 0, 7, 0x07, 0, 1, 2, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0,
                                  0, 0, 0x70, 0, 4, 0, 0xAA, 0xBB, 0xCC, 0xDD, 1, 0, 0, 0, 0, 7, 0, 0, 'x'}));
  const auto keyed_be = keyed.write_body(false).value();
  EXPECT_EQ(keyed_be.flags, 0x0E);
  EXPECT_EQ(keyed_be.body, (Bytes{0x01, 0x02, 0, 16, 0, 0, 7, 0x07, 0, 1, 2, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0,
                                  0, 0, 0, 0x70, 0, 4, 0xAA, 0xBB, 0xCC, 0xDD, 0, 1, 0, 0, 0, 7, 0, 0, 'x'}));

  const DataFragSubmessage frag{.reader_id = kReader, .writer_id = kWriter, .writer_sn = 3,
                                .fragment_starting_num = 2, .fragments_in_submessage = 1, .fragment_size = 1344,
                                .sample_size = 1345, .fragment = SharedBytes(Bytes{0xEE}), .flag_bit_3 = true};
  // The fixed part is 32 octets: the 20 of DATA plus fragment start 2 (4 octets), fragment count 1
  // (2 octets), fragment size 1344 = 0x0540 and sample size 1345 = 0x0541. Hence octetsToInlineQos
  // 28. Flags 0x09 are bit 0 and bit 3 from flag_bit_3.
  const auto frag_body = frag.write_body(true);
  EXPECT_EQ(frag_body.flags, 0x09);
  EXPECT_EQ(frag_body.body, (Bytes{0, 0, 28, 0, 0, 0, 7, 0x07, 0, 1, 2, 0x02, 0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0,
                                   1, 0, 0x40, 0x05, 0x41, 0x05, 0, 0, 0xEE}));

  HeartbeatSubmessage heartbeat{.reader_id = kReader, .writer_id = kWriter, .first_sn = 1, .last_sn = 5,
                                .count = 9, .final_flag = true};
  const auto hb = heartbeat.write_body(true);
  EXPECT_EQ(hb.flags, 0x03);
  // The 28 octets are the two ids, sequence numbers 1 and 5 and count 9. Flags 0x03 add the final
  // bit 1 to bit 0.
  EXPECT_EQ(hb.body, (Bytes{0, 0, 7, 0x07, 0, 1, 2, 0x02, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 9, 0, 0, 0}));
  heartbeat.group_info = HeartbeatGroupInfo{4, 1, 6, {trellic_rtps::wire_types::GuidPrefix{{1, 2, 3, 4, 5, 6, 7, 8, 9,
                                                                                              10, 11, 12}}}};
  heartbeat.liveliness_flag = true;
  const auto hb_group = heartbeat.write_body(true);
  // Liveliness adds bit 2 and group info bit 3. The group info appends sequence numbers 4, 1 and
  // 6, a writer-set count of 1 and the 12-octet prefix.
  EXPECT_EQ(hb_group.flags, 0x0F);
  EXPECT_EQ(hb_group.body, concat({hb.body, {0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0,
                                             1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}));

  const AckNackSubmessage acknack{kReader, kWriter, {3, 33, {0xC0000000u, 0x80000000u}}, 7, true};
  const auto an = acknack.write_body(true);
  EXPECT_EQ(an.flags, 0x03);
  // numBits 33 needs two words, each written little endian, so 0xC0000000 ends in 0xC0. Flag bit 1
  // comes from the trailing true.
  EXPECT_EQ(an.body, (Bytes{0, 0, 7, 0x07, 0, 1, 2, 0x02, 0, 0, 0, 0, 3, 0, 0, 0, 33, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0,
                            0, 0x80, 7, 0, 0, 0}));

  const NackFragSubmessage nackfrag{kReader, kWriter, 4, {2, 3, {0x40000000u}}, 1};
  const auto nf = nackfrag.write_body(true);
  EXPECT_EQ(nf.flags, 0x01);
  EXPECT_EQ(nf.body, (Bytes{0, 0, 7, 0x07, 0, 1, 2, 0x02, 0, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0,
                            0x40, 1, 0, 0, 0}));

  const GapSubmessage gap{kReader, kWriter, 5, {6, 0, {}}, GapGroupInfo{8, 9}, 2};
  const auto gp = gap.write_body(true);
  // An empty gap list is just base 6 and numBits 0. Group info adds sequence numbers 8 and 9 and
  // flag bit 2, and the filtered count 2 adds bit 3, giving 0x0D.
  EXPECT_EQ(gp.flags, 0x0D);
  EXPECT_EQ(gp.body, (Bytes{0, 0, 7, 0x07, 0, 1, 2, 0x02, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0}));
  const GapSubmessage plain_gap{kReader, kWriter, 5, {6, 0, {}}, std::nullopt, std::nullopt};
  EXPECT_EQ(plain_gap.write_body(true).flags, 0x01);
  // Without either option the body stops after the gap list: 8 octets of ids, 8 of gapStart and 12
  // of the empty set.
  EXPECT_EQ(plain_gap.write_body(true).body.size(), 28u);
}

TEST(Submessages, ReadersDecodeTheseOctets) {
  // DATA, big endian, whose inline QoS holds an entry the list reader drops:
  // the payload still starts right after the sentinel.
  const Bytes data_be = {0, 3, 0, 16, 0, 0, 7, 0x05, 0, 1, 2, 0xC7, 0, 0, 0, 1, 0, 0, 0, 2,
                         0x3F, 0x03, 0, 4, 1, 2, 3, 4, 0, 1, 0, 0, 'p', 'q'};
  // Flags 0x1A have bit 0 clear and bits 1, 3 and 4 set, which the reader turns into inline QoS
  // present, key_flag and non_standard_payload_flag.
  const auto data = DataSubmessage::read_body_with_flags(data_be, false, 0x1A).value();
  EXPECT_EQ(data.extra_flags, 3);
  EXPECT_EQ(data.reader_id, (EntityId{{0, 0, 7}, EntityKind::Unknown}));  // 0x05 is no named kind
  EXPECT_EQ(data.writer_id, (EntityId{{0, 1, 2}, EntityKind::BuiltinReaderWithKey}));
  // The sequence number arrives as high word 1 and low word 2, so 1 * 2^32 + 2.
  EXPECT_EQ(data.writer_sn, 4294967298LL);
  ASSERT_TRUE(data.inline_qos.has_value());
  // The list is present because flag bit 1 is set, but it holds nothing since its only entry is
  // dropped.
  EXPECT_TRUE(data.inline_qos->empty());
  EXPECT_EQ(data.payload, SharedBytes(Bytes{'p', 'q'}));
  EXPECT_TRUE(data.key_flag);
  EXPECT_TRUE(data.non_standard_payload_flag);

  // A payload may be empty.
  Bytes bare(20, 0);
  bare[2] = 16;
  // Twenty zero octets with octetsToInlineQos 16 put the payload start exactly at the end of the
  // body.
  const auto empty = DataSubmessage::read_body_with_flags(bare, true, 0x05).value();
  EXPECT_TRUE(empty.payload.empty());
  EXPECT_FALSE(empty.inline_qos.has_value());

  // DATA_FRAG, big endian, with inline QoS as senders put it into the first
  // fragment of a sample (key hash, status info): the list starts at 32, the
  // fragment right after its sentinel.
  const Bytes frag_be = concat({{0, 0, 0, 28, 0, 0, 7, 0x07, 0, 1, 2, 0x02, 0, 0, 0, 0, 0, 0, 0, 9},
                                {0, 0, 0, 1, 0, 2, 0x05, 0x00, 0, 0, 0x0A, 0x00},  // fragments 1-2 of 1280
                                {0x00, 0x70, 0, 16}, Bytes(16, 0xAB), {0x00, 0x71, 0, 4, 0, 0, 0, 1},
                                {0, 1, 0, 0},  // sentinel
                                {'f', 'r', 'a', 'g'}});
  // The four flag arguments are bits 1 to 4. Bit 1 says inline QoS follows, here at offset 4 + 28
  // = 32.
  const auto frag = DataFragSubmessage::read_body(frag_be, false, true, true, false, false).value();
  EXPECT_EQ(frag.writer_sn, 9);
  EXPECT_EQ(frag.fragment_starting_num, 1u);
  EXPECT_EQ(frag.fragments_in_submessage, 2);
  // 0x0500 is 1280, and fragments 1 and 2 together cover the 2560-octet sample.
  EXPECT_EQ(frag.fragment_size, 1280);
  EXPECT_EQ(frag.sample_size, 2560u);
  ASSERT_TRUE(frag.inline_qos.has_value());
  ASSERT_EQ(frag.inline_qos->size(), 2u);
  EXPECT_EQ(frag.inline_qos->find(0x0070)->value, Bytes(16, 0xAB));
  EXPECT_EQ(frag.inline_qos->find(0x0071)->value, (Bytes{0, 0, 0, 1}));
  EXPECT_EQ(frag.fragment, SharedBytes(Bytes{'f', 'r', 'a', 'g'}));
  EXPECT_TRUE(frag.flag_bit_2);
  // Written again, it carries no inline QoS: flag bit 1 clear, the fragment at 32.
  const auto written = frag.write_body(true);
  EXPECT_FALSE(bit(written.flags, 1));
  EXPECT_EQ(written.body.size(), 32u + 4u);

  const Bytes heartbeat_frag = {0, 0, 7, 0x07, 0, 1, 2, 0x02, 0, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0};
  // The 24 octets are the two ids, sequence number 3, then the 32-bit values 4 and 5.
  EXPECT_EQ(HeartbeatFragSubmessage::read_body(heartbeat_frag, true).value(),
            (HeartbeatFragSubmessage{kReader, kWriter, 3, 4, 5}));

  const Bytes reply = {2, 0, 0, 0,                                                   // two unicast locators
                       1, 0, 0, 0, 0xE9, 0x1C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 127, 0, 0, 1,
                       0, 0, 0, 0x81, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       0, 0, 0, 0, 0xAB};                                            // no multicast; trailing octet
  // The third argument says multicast locators follow. The 0xAB after their zero count is left
  // unread, and the read still succeeds.
  const auto info = InfoReplySubmessage::read_body(reply, true, true).value();
  ASSERT_EQ(info.unicast_locators.size(), 2u);
  // Kind 1, port octets 0xE9, 0x1C read little endian as 7401, and the last four address octets
  // 127, 0, 0, 1.
  EXPECT_EQ(info.unicast_locators[0], trellic_rtps::wire_types::Locator::udp_v4({127, 0, 0, 1}, 7401));
  // Kind octets 0, 0, 0, 0x81 give a negative int32 that the reader keeps, while kind 3 is
  // expected to be rejected in the error table below.
  EXPECT_EQ(info.unicast_locators[1].kind, static_cast<std::int32_t>(0x81000000u));
  EXPECT_EQ(info.multicast_locators, std::vector<Locator>{});
}

TEST(Submessages, ReaderErrors) {
  struct Case {
    const char* name;
    std::function<std::expected<void, WireError>()> read;
    WireError expected;
  };
  // Drops the record so all readers fit one table.
  auto only_error = [](auto result) -> std::expected<void, WireError> {
    if (result) return {};
    return std::unexpected(result.error());
  };
  // With octetsToInlineQos 28 a QoS list would start at 32, the very end of these 32 octets.
  // data_body's list would start at 20 with only 2 octets left.
  Bytes frag_body(32, 0);
  frag_body[2] = 28;  // octetsToInlineQos
  Bytes data_body(22, 0);
  data_body[2] = 16;
  Bytes hb_group(56, 0);
  // Octets 28 to 51 hold the three group sequence numbers, and 52 is the writer-set count.
  hb_group[52] = 1;  // one writer prefix announced, none present
  // Ids, bitmap base 1 and numBits 0 fill exactly 20 octets, so only the count is missing.
  const Bytes acknack_no_count = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
  const Bytes locator_bad_kind = {1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                  0, 0, 0, 0, 0, 0, 0, 0};
  // One locator of kind 1 fills octets 4 to 27, leaving nothing for the multicast count the flag
  // asks for.
  Bytes one_unicast(28, 0);
  one_unicast[0] = 1;
  one_unicast[4] = 1;
  const Bytes gap_28(28, 0);
  // Each error names the octets needed and where they were expected. DATA and DATA_FRAG need 20
  // and 32 fixed octets, HEARTBEAT needs 28 plus 28 of group info, and GAP needs 16 before its
  // set. Both QoS cases report offset 0, although the list sits at 20 or 32 in the body.
  const Case cases[] = {
      {"DATA short", [&] { return only_error(DataSubmessage::read_body_with_flags(Bytes(19, 0), true, 1)); },
       WireError::truncated(20, 0)},
      {"DATA inline QoS without sentinel",
       [&] { return only_error(DataSubmessage::read_body_with_flags(data_body, true, 3)); },
       WireError::truncated(4, 0)},
      {"DATA_FRAG short", [&] { return only_error(DataFragSubmessage::read_body(Bytes(31, 0), true, 0, 0, 0, 0)); },
       WireError::truncated(32, 0)},
      {"DATA_FRAG inline QoS without sentinel",
       [&] { return only_error(DataFragSubmessage::read_body(frag_body, true, 1, 0, 0, 0)); },
       WireError::truncated(4, 0)},
      {"HEARTBEAT short", [&] { return only_error(HeartbeatSubmessage::read_body(Bytes(27, 0), true, 0, 0, 0)); },
       WireError::truncated(28, 0)},
      {"HEARTBEAT group short", [&] { return only_error(HeartbeatSubmessage::read_body(Bytes(55, 0), true, 0, 0, 1)); },
       WireError::truncated(28, 28)},
      {"HEARTBEAT writer set", [&] { return only_error(HeartbeatSubmessage::read_body(hb_group, true, 0, 0, 1)); },
       WireError::malformed("HEARTBEAT.groupInfo.writerSet length exceeds body")},
      {"HEARTBEAT_FRAG short", [&] { return only_error(HeartbeatFragSubmessage::read_body(Bytes(23, 0), true)); },
       WireError::truncated(24, 0)},
      {"ACKNACK short", [&] { return only_error(AckNackSubmessage::read_body(Bytes(7, 0), true, 0)); },
       WireError::truncated(8, 0)},
      {"ACKNACK no set", [&] { return only_error(AckNackSubmessage::read_body(Bytes(8, 0), true, 0)); },
       WireError::truncated(8, 8)},
      {"ACKNACK no count", [&] { return only_error(AckNackSubmessage::read_body(acknack_no_count, true, 0)); },
       WireError::truncated(4, 20)},
      {"NACK_FRAG short", [&] { return only_error(NackFragSubmessage::read_body(Bytes(27, 0), true)); },
       WireError::truncated(28, 0)},
      {"GAP short", [&] { return only_error(GapSubmessage::read_body(Bytes(15, 0), true, 0, 0)); },
       WireError::truncated(16, 0)},
      {"GAP no set", [&] { return only_error(GapSubmessage::read_body(Bytes(16, 0), true, 0, 0)); },
       WireError::truncated(8, 16)},
      {"GAP group info missing", [&] { return only_error(GapSubmessage::read_body(gap_28, true, 1, 0)); },
       WireError::truncated(16, 28)},
      {"GAP filtered count missing", [&] { return only_error(GapSubmessage::read_body(gap_28, true, 0, 1)); },
       WireError::truncated(4, 28)},
      {"INFO_REPLY empty", [&] { return only_error(InfoReplySubmessage::read_body(Bytes{}, true, 0)); },
       WireError::truncated(4, 0)},
      {"INFO_REPLY count too large",
       [&] { return only_error(InfoReplySubmessage::read_body(Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0}, true, 0)); },
       WireError::malformed("InfoReply.locatorList length exceeds body")},
      {"INFO_REPLY locator kind", [&] { return only_error(InfoReplySubmessage::read_body(locator_bad_kind, true, 0)); },
       WireError::invalid_locator_kind(3)},
      {"INFO_REPLY multicast count missing",
       [&] { return only_error(InfoReplySubmessage::read_body(one_unicast, true, 1)); }, WireError::truncated(4, 28)},
  };
  for (const auto& c : cases) {
    const auto got = c.read();
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), c.expected) << c.name << ": " << got.error().to_string();
  }
  // The same group-info body with an empty writer set decodes.
  hb_group[52] = 0;
  // Count 0 at 52 makes the 56 octets exactly 28 fixed plus 28 of group info, with nothing left
  // over.
  EXPECT_EQ(HeartbeatSubmessage::read_body(hb_group, true, 0, 0, 1).value().group_info->writer_set.size(), 0u);
}

// octetsToInlineQos says where a DATA's or DATA_FRAG's inline QoS (or, without
// it, the payload or fragment) begins, counted from the octet after itself: a
// sender may put fields of its own in between. Each case for both kinds, with
// and without inline QoS, in both byte orders.
TEST(Submessages, InlineQosAndPayloadStartWhereOctetsToInlineQosPoints) {
  constexpr int kFollowsFixedFields = -1;  // octetsToInlineQos pointing right past the extra octets
  struct Case {
    const char* name;
    std::size_t extra;  // octets of the sender's own between the fixed fields and the QoS
    int octets_to_inline_qos;
    std::optional<std::string> error;  // the malformed text after "DATA." / "DATA_FRAG."
  };
  const Case cases[] = {
      {"ordinary", 0, kFollowsFixedFields, std::nullopt},
      {"four extra octets", 4, kFollowsFixedFields, std::nullopt},
      {"twelve extra octets", 12, kFollowsFixedFields, std::nullopt},
      {"into the fixed fields", 0, 12, "octetsToInlineQos points into its fixed fields"},
      {"past the end", 0, 1000, "octetsToInlineQos points past the submessage"},
  };
  ParameterList qos;
  qos.push(0x0070, Bytes(16, 0xAB));
  // The tail begins with the octets of a big-endian sentinel. The expected payload is the whole
  // tail, so with QoS the reader must stop at the list's own end, and without QoS these octets
  // must stay payload.
  const Bytes tail = {0, 1, 0, 0, 'p', 'q'};
  struct Kind {
    const char* name;
    std::size_t fixed;
  };
  for (const Kind kind : {Kind{"DATA", 20}, Kind{"DATA_FRAG", 32}}) {
    for (const auto& c : cases) {
      for (const bool with_qos : {true, false}) {
        for (const bool little : {true, false}) {
          const std::string what = std::string(kind.name) + ", " + c.name + (with_qos ? ", QoS" : ", no QoS") +
                                   (little ? ", LE" : ", BE");
          Bytes body(kind.fixed, 0);
          // octetsToInlineQos counts from octet 4. DATA with 4 extra octets gets 20 - 4 + 4 = 20,
          // pointing at offset 24, while the case value 12 points at offset 16, inside the fixed
          // fields.
          const auto offset = static_cast<std::uint16_t>(
              c.octets_to_inline_qos == kFollowsFixedFields ? kind.fixed - 4 + c.extra : c.octets_to_inline_qos);
          trellic_foundation::endian::store<std::uint16_t>(body.data() + 2, offset, little);
          body.insert(body.end(), c.extra, 0xEE);
          if (with_qos) {
            // Because the whole tail must come back as payload, the bytes from to_bytes have to
            // end with their own sentinel.
            const Bytes list = qos.to_bytes(little).value();
            body.insert(body.end(), list.begin(), list.end());
          }
          body.insert(body.end(), tail.begin(), tail.end());
          std::optional<ParameterList> read_qos;
          SharedBytes read_tail;
          std::optional<WireError> error;
          if (kind.fixed == 20) {
            // 0x07 and 0x05 differ only in bit 1, the inline QoS flag.
            const auto data = DataSubmessage::read_body_with_flags(body, little, with_qos ? 0x07 : 0x05);
            if (data) read_qos = data->inline_qos, read_tail = data->payload;
            else error = data.error();
          } else {
            const auto frag = DataFragSubmessage::read_body(body, little, with_qos, false, false, false);
            if (frag) read_qos = frag->inline_qos, read_tail = frag->fragment;
            else error = frag.error();
          }
          if (c.error) {
            ASSERT_TRUE(error.has_value()) << what;
            const std::string text = std::string(kind.name) + "." + *c.error;
            EXPECT_EQ(*error, WireError::malformed(text.c_str())) << what << ": " << error->to_string();
            continue;
          }
          ASSERT_FALSE(error.has_value()) << what << ": " << error->to_string();
          EXPECT_EQ(read_tail, SharedBytes(tail)) << what;
          EXPECT_EQ(read_qos.has_value(), with_qos) << what;
          if (with_qos && read_qos) EXPECT_EQ(read_qos->find(0x0070)->value, Bytes(16, 0xAB)) << what;
        }
      }
    }
  }
}

TEST(Submessages, EveryWrittenBodyReadsBackInBothByteOrders) {
  ParameterList qos;
  qos.push(0x0070, Bytes{1, 2, 3, 4});
  const DataSubmessage data{7, kReader, kWriter, 42, qos, SharedBytes(Bytes{0, 7, 0, 0, 1, 2, 3}), true, true};
  const DataFragSubmessage frag{1, kReader, kWriter, 42, 3, 2, 100, 1000, SharedBytes(Bytes(200, 0x5A)),
                                true, false, true};
  // A negative first sequence number, 2^40, the largest 32-bit count and a writer set of two
  // prefixes must all survive both byte orders.
  const HeartbeatSubmessage heartbeat{kReader, kWriter, -5, 1LL << 40, 0xFFFFFFFFu, false, true,
                                      HeartbeatGroupInfo{1, 2, 3, {{}, {}}}};
  // Base 2^33 needs a high word of 2, and 70 bits take 3 words. The NACK_FRAG set below uses 256
  // bits, the most a bitmap may hold, in 8 words.
  const AckNackSubmessage acknack{kReader, kWriter, {1LL << 33, 70, {1, 2, 3}}, 12, true};
  const NackFragSubmessage nackfrag{kReader, kWriter, 9, {5, 256, std::vector<std::uint32_t>(8, 0xFFFFFFFFu)}, 3};
  // The two gaps set the optional parts one at a time, so swapped flag bits or swapped field order
  // would fail to round-trip.
  const GapSubmessage gaps[] = {{kReader, kWriter, 5, {6, 2, {0x40000000u}}, std::nullopt, 11},
                                {kReader, kWriter, 5, {6, 0, {}}, GapGroupInfo{1, 2}, std::nullopt}};
  for (bool little : {true, false}) {
    const auto d = data.write_body(little).value();
    EXPECT_EQ(DataSubmessage::read_body_with_flags(d.body, little, d.flags).value(), data);
    const auto f = frag.write_body(little);
    EXPECT_EQ(DataFragSubmessage::read_body(f.body, little, bit(f.flags, 1), bit(f.flags, 2), bit(f.flags, 3),
                                            bit(f.flags, 4))
                  .value(),
              frag);
    const auto h = heartbeat.write_body(little);
    EXPECT_EQ(HeartbeatSubmessage::read_body(h.body, little, bit(h.flags, 1), bit(h.flags, 2), bit(h.flags, 3))
                  .value(),
              heartbeat);
    const auto a = acknack.write_body(little);
    EXPECT_EQ(AckNackSubmessage::read_body(a.body, little, bit(a.flags, 1)).value(), acknack);
    const auto n = nackfrag.write_body(little);
    EXPECT_EQ(NackFragSubmessage::read_body(n.body, little).value(), nackfrag);
    for (const auto& gap : gaps) {
      const auto g = gap.write_body(little);
      EXPECT_EQ(GapSubmessage::read_body(g.body, little, bit(g.flags, 2), bit(g.flags, 3)).value(), gap);
    }
    // Bit 0 of every written flags byte matches the byte order the body was written in.
    for (const auto* written : {&f, &h, &a, &n}) EXPECT_EQ(bit(written->flags, 0), little);
  }
}

TEST(Submessages, ReadersCopyThePayloadOutOfTheInput) {
  Bytes body = DataSubmessage{.payload = SharedBytes(Bytes{1, 2, 3})}.write_body(true).value().body;
  const auto data = DataSubmessage::read_body_with_flags(body, true, 0x05).value();
  // Zeroing the input after reading shows the payload does not refer into it.
  std::fill(body.begin(), body.end(), 0);
  EXPECT_EQ(data.payload, SharedBytes(Bytes{1, 2, 3}));
}
