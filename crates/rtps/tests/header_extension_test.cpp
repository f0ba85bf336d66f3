/*
 * Tests HeaderExtension::decode_body, which reads an extension body whose optional fields are
 * chosen by a flags octet. The cases show that bit 0 selects little endian, 0x02 adds the message
 * length and 0x04 the timestamp. 0x20, 0x40 and 0x60 add a CRC32, CRC64 or MD5 checksum, 0x80 adds
 * a parameter list ending at a sentinel, and 0xFF turns on every field. Errors report truncation
 * per field or malformed leftovers, and the body length is capped at MAX_HE_LENGTH.
 */
#include "trellic/rtps/wire/header_extension.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace trellic_rtps::header_extension;
using trellic_rtps::WireError;

using Bytes = std::vector<std::uint8_t>;

TEST(HeaderExtension, ReadsEveryOptionalFieldInOrder) {
  // Length, timestamp, both raw extensions, an MD5 checksum and a parameter
  // list, little endian; the octet after the sentinel is ignored.
  const Bytes body = {0x40, 0, 0, 0,                                   // message length 64
                      0xFE, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80,           // time -2 s, half a second
                      'a', 'b', 'c', 'd',                              // 4-octet extension
                      1, 2, 3, 4, 5, 6, 7, 8,                          // 8-octet extension
                      0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,  // MD5
                      0x70, 0, 4, 0, 9, 9, 9, 9, 1, 0, 0, 0, 0xEE};
  // Flags 0xFF request every field, so the body is read in the order laid out above. The list
  // holds id 0x0070 with a 4-octet value, then id 1 with length 0 as the sentinel, so 0xEE is
  // skipped.
  const auto he = HeaderExtension::decode_body(body, 0xFF).value();
  EXPECT_TRUE(he.little_endian);
  EXPECT_EQ(he.message_length, 64u);
  // The -2 comes from FE FF FF FF read as a little-endian signed seconds field; the next four
  // octets give the fraction 0x80000000.
  EXPECT_EQ(he.timestamp, (trellic_rtps::wire_types::Time{-2, 0x80000000u}));
  EXPECT_EQ(he.extension_4, (std::array<std::uint8_t, 4>{'a', 'b', 'c', 'd'}));
  EXPECT_EQ(he.extension_8, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(he.checksum, Checksum(Md5{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}}));
  ASSERT_TRUE(he.parameters.has_value());
  EXPECT_EQ(he.parameters->find(0x0070)->value, (Bytes{9, 9, 9, 9}));
}

TEST(HeaderExtension, ChecksumsAndByteOrder) {
  struct Case {
    std::uint8_t flags;
    Bytes body;
    Checksum expected;
  };
  // Flags 0x00 with an empty body yield no checksum. Each CRC value is encoded both ways to show
  // that bit 0 alone picks the byte order the checksum is read with.
  const Case cases[] = {
      {0x00, {}, std::monostate{}},
      {0x21, {1, 0, 0, 0}, Crc32{1}},
      {0x20, {0, 0, 0, 1}, Crc32{1}},  // E clear: big endian
      {0x41, {2, 0, 0, 0, 0, 0, 0, 0}, Crc64{2}},
      {0x40, {0, 0, 0, 0, 0, 0, 0, 2}, Crc64{2}},
  };
  for (const auto& c : cases) {
    const auto he = HeaderExtension::decode_body(c.body, c.flags);
    ASSERT_TRUE(he.has_value()) << int(c.flags);
    EXPECT_EQ(he->checksum, c.expected) << int(c.flags);
    EXPECT_EQ(he->little_endian, (c.flags & 1) != 0);
  }
}

TEST(HeaderExtension, Errors) {
  struct Case {
    const char* name;
    std::uint8_t flags;
    Bytes body;
    WireError expected;
  };
  // In these cases a truncation carries the size of the field being read and its offset. The
  // timestamp needs 8 octets at offset 4 because the 4-octet length came first. With only the P
  // flag, an empty body still fails because the list needs at least four octets.
  const Case cases[] = {
      {"trailing without P flag", 0x01, {0}, WireError::malformed("HE trailing bytes without P-flag")},
      {"length field short", 0x03, {1, 2, 3}, WireError::truncated(4, 0)},
      {"timestamp after length short", 0x07, {1, 2, 3, 4, 5}, WireError::truncated(8, 4)},
      {"md5 short", 0x61, Bytes(15, 0), WireError::truncated(16, 0)},
      {"P flag without list", 0x81, {}, WireError::truncated(4, 0)},
      {"too long", 0x81, Bytes(MAX_HE_LENGTH + 1, 0), WireError::malformed("HE body exceeds MAX_HE_LENGTH")},
  };
  for (const auto& c : cases) {
    const auto he = HeaderExtension::decode_body(c.body, c.flags);
    ASSERT_FALSE(he.has_value()) << c.name;
    EXPECT_EQ(he.error(), c.expected) << c.name << ": " << he.error().to_string();
  }
  // The largest body is still read: a sentinel followed by ignored octets.
  Bytes largest(MAX_HE_LENGTH, 0);
  // This shows MAX_HE_LENGTH itself is accepted; only the one extra octet above is refused. Octets
  // 01 00 read little endian give id 1, and the zero length after it ends the list.
  largest[0] = 1;
  const auto he = HeaderExtension::decode_body(largest, 0x81).value();
  EXPECT_TRUE(he.parameters->empty());
}
