/*
 * Checks the CDR buffer against exact octet layouts. Writer tests fix the alignment padding, both
 * byte orders and the string layout. A round trip reads every kind of write back in both orders. A
 * table of reader failures pins the kind and fields of each DecodeError, including offsets
 * measured before or after padding.
 */
#include "trellic/cdr/buffer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using trellic_cdr::DecodeError;
using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;

using Bytes = std::vector<std::uint8_t>;

TEST(BufferWriter, AlignsFromTheBufferStart) {
  struct Case {
    std::size_t prefix;
    bool u32;
    std::size_t expected_padding;
  };
  // A prefix of 5 before a u32 needs 3 padding octets to reach 8. A prefix of 1 before a u16 needs
  // 1.
  const Case cases[] = {{5, true, 3}, {8, true, 0}, {6, true, 2}, {1, false, 1}, {2, false, 0}, {0, true, 0}};
  for (const auto& c : cases) {
    BufferWriter w(true);
    for (std::size_t i = 0; i < c.prefix; ++i) w.write_u8(0xAA);
    if (c.u32) {
      w.write_u32(0x01020304);
    } else {
      w.write_u16(0x0102);
    }
    const std::size_t size = c.u32 ? 4 : 2;
    ASSERT_EQ(w.length(), c.prefix + c.expected_padding + size) << c.prefix;
    // Padding octets must be zero, unlike the filler 0xAA.
    for (std::size_t i = 0; i < c.expected_padding; ++i) EXPECT_EQ(w.bytes()[c.prefix + i], 0);
  }
}

TEST(BufferWriter, WritesBothByteOrders) {
  BufferWriter le(true), be(false);
  le.write_u16(0x0102);
  le.write_u32(0x03040506);
  be.write_u16(0x0102);
  be.write_u32(0x03040506);
  // The two zeros are the padding that aligns the u32 to offset 4 after the 2-octet u16.
  EXPECT_EQ(le.bytes(), (Bytes{0x02, 0x01, 0, 0, 0x06, 0x05, 0x04, 0x03}));
  EXPECT_EQ(be.bytes(), (Bytes{0x01, 0x02, 0, 0, 0x03, 0x04, 0x05, 0x06}));
}

TEST(BufferWriter, Strings) {
  BufferWriter le(true), be(false), empty(true), padded(true);
  ASSERT_TRUE(le.write_string("abc"));
  ASSERT_TRUE(be.write_string("abc"));
  ASSERT_TRUE(empty.write_string(""));
  padded.write_u8(7);
  ASSERT_TRUE(padded.write_string("a"));
  EXPECT_EQ(le.bytes(), (Bytes{4, 0, 0, 0, 'a', 'b', 'c', 0}));
  EXPECT_EQ(be.bytes(), (Bytes{0, 0, 0, 4, 'a', 'b', 'c', 0}));
  EXPECT_EQ(empty.bytes(), (Bytes{1, 0, 0, 0, 0}));
  // The 7 is followed by 3 padding octets, then the length 2, which counts "a" and its terminator.
  EXPECT_EQ(padded.bytes(), (Bytes{7, 0, 0, 0, 2, 0, 0, 0, 'a', 0}));
}

TEST(BufferReader, RoundTripsEveryWrite) {
  for (bool little : {true, false}) {
    BufferWriter w(little);
    w.write_u8(9);
    w.write_u32(0xDEADBEEF);
    w.write_u16(0xBEEF);
    // An embedded zero octet survives, because only the final terminator is checked.
    ASSERT_TRUE(w.write_string(std::string("x\0y", 3)));
    w.write_bytes(Bytes{1, 2, 3});
    const Bytes bytes = w.take_bytes();
    BufferReader r(bytes, little);
    EXPECT_EQ(r.read_u8().value(), 9);
    EXPECT_EQ(r.read_u32().value(), 0xDEADBEEFu);
    EXPECT_EQ(r.read_u16().value(), 0xBEEF);
    EXPECT_EQ(r.read_string().value(), std::string("x\0y", 3));
    auto run = r.read_bytes(3).value();
    EXPECT_EQ(Bytes(run.begin(), run.end()), (Bytes{1, 2, 3}));
    EXPECT_EQ(r.remaining(), 0u);
  }
}

TEST(BufferReader, SkipsNonZeroPaddingAndReadsEmptyString) {
  // The reader skips the three padding octets without checking that they are zero. The length 1
  // then holds only the terminator.
  const Bytes bytes{0xFF, 0xEE, 0xDD, 0xCC, 1, 0, 0, 0, 0};
  BufferReader r(bytes, true);
  ASSERT_TRUE(r.read_u8());
  EXPECT_EQ(r.read_string().value(), "");
}

TEST(BufferReader, Errors) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::size_t skip;  // octets read before the failing call
    int call;          // 0 u8, 1 u16, 2 u32, 3 string, 4 bytes(5)
    DecodeError expected;
  };
  // In "u32 short padding", one octet has been read, 3 padding octets are needed and 1 remains,
  // giving (3, 1). In "string bad utf8", start is 3 and the length sits at 4, yet the error
  // reports start + 4 = 7.
  const Case cases[] = {
      {"u32 after padding", {0, 0, 0, 0, 0, 0}, 1, 2, DecodeError::unexpected_end(4, 4)},
      {"u32 short padding", {0, 0}, 1, 2, DecodeError::unexpected_end(3, 1)},
      {"u16 at end", {0}, 0, 1, DecodeError::unexpected_end(2, 0)},
      {"u8 at end", {}, 0, 0, DecodeError::unexpected_end(1, 0)},
      {"byte run", {1, 2, 3}, 1, 4, DecodeError::unexpected_end(5, 1)},
      {"string zero length", {0, 0, 0, 0}, 0, 3,
       DecodeError::malformed(0, "length must be > 0 (null terminator required)")},
      {"string without terminator", {2, 0, 0, 0, 'a', 'b'}, 0, 3, DecodeError::malformed(0, "missing null terminator")},
      {"string body short", {9, 0, 0, 0, 'a'}, 0, 3, DecodeError::unexpected_end(9, 4)},
      {"string length short", {1, 0}, 0, 3, DecodeError::unexpected_end(4, 0)},
      {"string padding short", {7, 0}, 1, 3, DecodeError::unexpected_end(3, 1)},
      {"string bad utf8", {9, 9, 9, 9, 2, 0, 0, 0, 0xC3, 0}, 3, 3, DecodeError::invalid_utf8(7)},
  };
  for (const auto& c : cases) {
    BufferReader r(c.bytes, true);
    for (std::size_t i = 0; i < c.skip; ++i) ASSERT_TRUE(r.read_u8()) << c.name;
    // A placeholder, overwritten by each case's call.
    DecodeError got{};
    switch (c.call) {
      case 0: got = r.read_u8().error(); break;
      case 1: got = r.read_u16().error(); break;
      case 2: got = r.read_u32().error(); break;
      case 3: got = r.read_string().error(); break;
      default: got = r.read_bytes(5).error(); break;
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}
