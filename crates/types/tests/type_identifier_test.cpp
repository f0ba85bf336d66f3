/*
 * Checks the serialisation of type identifiers against fixed octet layouts and through round
 * trips. Each test writes identifiers with a BufferWriter after a chosen number of filler octets
 * and in a chosen byte order. It then compares the octets, or reads them back with a BufferReader
 * through decode_with_depth starting at depth 0. Failures are pinned as exact DecodeError values
 * carrying sizes and positions, or as EncodeError messages. The last tests cover deep copies,
 * structural equality and the ordering of equivalence hashes.
 */
#include "trellic/types/type_identifier.hpp"
#include "trellic/types/testing/test_support.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace trellic_types::type_identifier;
using trellic_cdr::DecodeError;
using trellic_cdr::EncodeError;
using trellic_types::testing::Bytes;
using trellic_types::testing::hash_of;

// The identifier's octets when written after `offset` filler octets.
Bytes encode_at(const TypeIdentifier& id, std::size_t offset, bool little = true) {
  BufferWriter writer(little);
  // Filler moves the identifier's start, so its internal padding depends on offset; the filler is
  // cut off afterwards but the padding stays, as in "string16 large" at offset 1: discriminator at
  // 1, two pad octets, then the u32 0x0102 at 4, giving {0x73, 0, 0, 0x02, 0x01, 0, 0}.
  for (std::size_t i = 0; i < offset; ++i) writer.write_u8(0xEE);
  auto done = id.encode_into(writer);
  EXPECT_TRUE(done.has_value());
  Bytes bytes = writer.take_bytes();
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset), bytes.end());
}

TypeIdentifier nested_sequences(int count) {
  TypeIdentifier id = Primitive{PrimitiveKind::Int32};
  // Each pass wraps the previous identifier as the element of a small sequence with bound 0, so
  // count passes give count + 1 levels including the Int32.
  for (int i = 0; i < count; ++i) id = PlainSequenceSmall{{}, 0, id};
  return id;
}

TEST(TypeIdentifier, WritesEachVariantsBytes) {
  // The SCC layout is the discriminator, the 14 hash octets ending at 15, one pad octet, then u32
  // length 3 and u32 index 2 on four-octet boundaries.
  const EquivalenceHash hash = hash_of(0x10);
  Bytes scc = {0xB0};
  scc.insert(scc.end(), hash.bytes.begin(), hash.bytes.end());
  scc.insert(scc.end(), {0, 3, 0, 0, 0, 2, 0, 0, 0});
  Bytes minimal = {0xF1};
  minimal.insert(minimal.end(), hash.bytes.begin(), hash.bytes.end());

  struct Case {
    const char* name;
    TypeIdentifier id;
    std::size_t offset;
    bool little;
    Bytes expected;
  };
  // In "sequence small at odd offset" the header's first octet lands at 2, a pad at 3, the u16
  // flags at 4 and 5, then bound 0x0A and element 0x04; in "map large" the u32 bound 0x100 sits at
  // 4, the element at 8, and one pad precedes the key flags at 10.
  const Case cases[] = {
      {"none", None{}, 0, true, {0x00}},
      {"int8", Primitive{PrimitiveKind::Int8}, 0, true, {0x0C}},
      {"uint8", Primitive{PrimitiveKind::UInt8}, 0, true, {0x0D}},
      {"char16", Primitive{PrimitiveKind::Char16}, 0, true, {0x11}},
      {"string8 small", String8Small{9}, 0, true, {0x70, 9}},
      {"string16 large", String16Large{0x0102}, 1, true, {0x73, 0, 0, 0x02, 0x01, 0, 0}},
      {"string8 large big endian", String8Large{0x0102}, 0, false, {0x71, 0, 0, 0, 0, 0, 0x01, 0x02}},
      {"sequence small",
       PlainSequenceSmall{{0xF1, 0}, 10, Primitive{PrimitiveKind::Int32}},
       0, true, {0x80, 0xF1, 0x00, 0x00, 0x0A, 0x04}},
      {"sequence small at odd offset",
       PlainSequenceSmall{{0xF1, 0}, 10, Primitive{PrimitiveKind::Int32}},
       1, true, {0x80, 0xF1, 0x00, 0x00, 0x00, 0x0A, 0x04}},
      {"sequence large big endian",
       PlainSequenceLarge{{1, 0x0203}, 0x0405, Primitive{PrimitiveKind::Byte}},
       0, false, {0x81, 1, 0x02, 0x03, 0, 0, 0x04, 0x05, 0x02}},
      {"array small",
       PlainArraySmall{{2, 0}, {3, 4}, Primitive{PrimitiveKind::Byte}},
       0, true, {0x90, 2, 0, 0, 2, 0, 0, 0, 3, 4, 0x02}},
      {"array large",
       PlainArrayLarge{{2, 0}, {3, 4}, Primitive{PrimitiveKind::Byte}},
       0, true, {0x91, 2, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 0x02}},
      {"map small",
       PlainMapSmall{{1, 2}, 5, Primitive{PrimitiveKind::Int32}, 3, String8Small{7}},
       0, true, {0xA0, 1, 2, 0, 5, 0x04, 3, 0, 0x70, 7}},
      {"map large",
       PlainMapLarge{{1, 2}, 0x100, Primitive{PrimitiveKind::Boolean}, 3, Primitive{PrimitiveKind::UInt8}},
       0, true, {0xA1, 1, 2, 0, 0, 1, 0, 0, 0x01, 0, 3, 0, 0x0D}},
      {"strongly connected component", StronglyConnectedComponent{hash, 3, 2}, 0, true, scc},
      {"minimal hash", EquivalenceHashMinimal{hash}, 0, true, minimal},
      {"unknown", Unknown{0x0E}, 0, true, {0x0E}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_at(c.id, c.offset, c.little), c.expected) << c.name;
    // The first octet is the discriminator for every variant, including Unknown, whose
    // discriminator is the carried octet.
    EXPECT_EQ(c.id.discriminator(), c.expected[0]) << c.name;
  }
}

TEST(TypeIdentifier, RoundTripsEveryVariantAtEveryAlignment) {
  const TypeIdentifier ids[] = {
      None{},
      Primitive{PrimitiveKind::Float128},
      String8Small{1},
      String8Large{70000},
      String16Small{2},
      String16Large{0},
      nested_sequences(3),
      PlainSequenceLarge{{5, 6}, 7, String8Small{3}},
      PlainArraySmall{{1, 1}, {1, 2, 3}, EquivalenceHashComplete{hash_of(1)}},
      PlainArrayLarge{{1, 1}, {100000}, Primitive{PrimitiveKind::Char8}},
      PlainMapSmall{{1, 2}, 4, nested_sequences(2), 9, Primitive{PrimitiveKind::Int64}},
      PlainMapLarge{{1, 2}, 4, Primitive{PrimitiveKind::Float32}, 9, PlainArraySmall{{}, {2}, None{}}},
      StronglyConnectedComponent{hash_of(7), 5, 4},
      EquivalenceHashMinimal{hash_of(9)},
      Unknown{0xF3},
  };
  // Offsets 0 to 3 cover every position modulo four; the reader skips the same filler and must end
  // with nothing left.
  for (bool little : {true, false}) {
    for (std::size_t offset = 0; offset < 4; ++offset) {
      for (const auto& id : ids) {
        BufferWriter writer(little);
        for (std::size_t i = 0; i < offset; ++i) writer.write_u8(0);
        ASSERT_TRUE(id.encode_into(writer).has_value());
        const Bytes bytes = writer.take_bytes();
        BufferReader reader(bytes, little);
        ASSERT_TRUE(reader.read_bytes(offset).has_value());
        auto decoded = TypeIdentifier::decode_with_depth(reader, 0);
        ASSERT_TRUE(decoded.has_value()) << int(id.discriminator());
        EXPECT_EQ(*decoded, id) << int(id.discriminator()) << " offset " << offset;
        EXPECT_EQ(reader.remaining(), 0u) << int(id.discriminator());
      }
    }
  }
}

// Only the unmatched octet is consumed; the 0x04 after it stays unread.
TEST(TypeIdentifier, OctetsOutsideTheTableDecodeAsUnknownAndConsumeOne) {
  for (std::uint8_t octet : {0x0E, 0x0F, 0x12, 0x74, 0xF3, 0xFF}) {
    const Bytes bytes = {octet, 0x04};
    BufferReader reader(bytes, true);
    EXPECT_EQ(TypeIdentifier::decode_with_depth(reader, 0).value(), TypeIdentifier(Unknown{octet}));
    EXPECT_EQ(reader.position(), 1u);
  }
}

TEST(TypeIdentifier, DecodeFailures) {
  auto encoded = [](const TypeIdentifier& id) { return encode_at(id, 0); };
  // Sixteen sequences plus the primitive make seventeen levels, one more than the decoder accepts.
  const Bytes too_deep = encoded(nested_sequences(16));
  struct Case {
    const char* name;
    Bytes bytes;
    DecodeError expected;
  };
  // In "array count beyond input" the small array asks for all 200 one-octet dimensions at 8,
  // whereas the large array reads its first four-octet dimension at 8 and fails on the next at 12;
  // "header pad missing" fails at 7 because the pad before the inner flags must be present.
  const Case cases[] = {
      {"empty", {}, DecodeError::unexpected_end(1, 0)},
      // Fails before the discriminator of the innermost primitive, the last octet.
      {"sixteen nested sequences", too_deep, DecodeError::limit_exceeded(16, 0, too_deep.size() - 1)},
      {"array count beyond input", {0x90, 0, 0, 0, 200, 0, 0, 0, 1, 2}, DecodeError::unexpected_end(200, 8)},
      {"large array count beyond input", {0x91, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0},
       DecodeError::unexpected_end(4, 12)},
      {"header pad missing", {0x80, 1, 0, 0, 5, 0x80, 1}, DecodeError::unexpected_end(1, 7)},
      {"flags missing", {0x80, 1, 0}, DecodeError::unexpected_end(2, 2)},
      {"hash short", {0xF2, 1, 2, 3}, DecodeError::unexpected_end(14, 1)},
      {"map key missing", {0xA0, 1, 2, 0, 5, 0x04, 3, 0}, DecodeError::unexpected_end(1, 8)},
  };
  for (const auto& c : cases) {
    BufferReader reader(c.bytes, true);
    auto got = TypeIdentifier::decode_with_depth(reader, 0);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), c.expected) << c.name;
  }
  // Sixteen levels in all (fifteen sequences and the primitive) are accepted.
  const Bytes deepest = encoded(nested_sequences(15));
  BufferReader reader(deepest, true);
  EXPECT_EQ(TypeIdentifier::decode_with_depth(reader, 0).value(), nested_sequences(15));
}

// Each pair has a length below one or an index outside 0 to length - 1.
TEST(TypeIdentifier, RefusesToEncodeAnInvalidComponentIndex) {
  struct Case {
    std::int32_t length;
    std::int32_t index;
  };
  for (const Case c : {Case{0, 0}, Case{-1, 0}, Case{3, 3}, Case{3, -1}}) {
    BufferWriter writer(true);
    auto done = TypeIdentifier(StronglyConnectedComponent{hash_of(0), c.length, c.index}).encode_into(writer);
    ASSERT_FALSE(done.has_value()) << c.length << "/" << c.index;
    EXPECT_EQ(done.error(), EncodeError{"SCC scc_length/scc_index invalid"});
    EXPECT_EQ(writer.bytes(), Bytes{0xB0});  // the check comes before the hash
  }
  // The decoder carries whatever it reads.
  Bytes bytes = {0xB0};
  // Discriminator, 14 hash octets, one pad octet and two u32 fields make 24 octets; as zeros they
  // decode to length 0 and index 0, a pair the encoder refuses above.
  bytes.resize(24, 0);
  BufferReader reader(bytes, true);
  EXPECT_EQ(TypeIdentifier::decode_with_depth(reader, 0).value(),
            TypeIdentifier(StronglyConnectedComponent{EquivalenceHash{}, 0, 0}));
}

// Growing the array under the copy's map key leaves the original's dimensions at {7}, so copies
// duplicate nested identifiers; equality also tells apart Unknown octets and the minimal and
// complete hash variants.
TEST(TypeIdentifier, CopiesAreDeepAndEqualityIsStructural) {
  const TypeIdentifier original = PlainMapSmall{{1, 2}, 4, nested_sequences(2), 9, PlainArrayLarge{{}, {7}, None{}}};
  TypeIdentifier copy = original;
  EXPECT_EQ(copy, original);
  auto& map = std::get<PlainMapSmall>(copy.variant());
  std::get<PlainArrayLarge>(map.key->variant()).dimensions.push_back(8);
  EXPECT_NE(copy, original);
  EXPECT_EQ(std::get<PlainArrayLarge>(std::get<PlainMapSmall>(original.variant()).key->variant()).dimensions,
            std::vector<std::uint32_t>{7});
  EXPECT_NE(TypeIdentifier(Unknown{0x0E}), TypeIdentifier(Unknown{0x0F}));
  EXPECT_NE(TypeIdentifier(EquivalenceHashMinimal{hash_of(1)}), TypeIdentifier(EquivalenceHashComplete{hash_of(1)}));
}

// Comparison decides at the first differing octet, so low's 1 at byte 0 wins over high's 2 despite
// low's 0xFF at byte 13.
TEST(EquivalenceHash, OrdersBytewiseFromTheFirstOctet) {
  EquivalenceHash low, high;
  low.bytes[0] = 1;
  low.bytes[13] = 0xFF;
  high.bytes[0] = 2;
  EXPECT_LT(low, high);
  EXPECT_EQ(hash_of(3), hash_of(3));
}

}  // namespace
