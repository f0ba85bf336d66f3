/*
 * Checks token::decode on bytes from encode_token and on bytes laid out by hand with their
 * padding. The tests cover round trips, inputs exactly at each cap, one malformed input per error
 * text, and the Cursor offset after a failed aligned read. Because decode ignores trailing octets,
 * empty_token_padded_to can produce a valid token of any size.
 */
#include "trellic/security/token.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "trellic/security/testing/support/message_bytes.hpp"

namespace trellic_security::token {
namespace {

using testing::encode_token;
using testing::LeBytes;

// The size must be at least the empty token's encoded length; the zero octets after it are never
// read.
std::vector<std::uint8_t> empty_token_padded_to(std::size_t size) {
  auto bytes = encode_token({});
  bytes.resize(size, 0);
  return bytes;
}

TEST(Token, RoundTripsEveryKindOfContent) {
  // Covers empty names and values, a value with a NUL inside it (only the last octet is checked
  // for NUL), an empty binary value and a 32-octet one.
  const DataHolder holder{
      .class_id = "DDS:Auth:PKI-DH:1.0+Req",
      .properties = {{"dds.sec.auth.plugin_class", "x"}, {"", ""}, {"nul", std::string("a\0b", 3)}},
      .binary_properties = {{"c.id", {0x01, 0x02, 0x03}}, {"", {}}, {"hash_c1", std::vector<std::uint8_t>(32, 0xAB)}},
  };
  const auto decoded = decode(encode_token(holder));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
  EXPECT_EQ(*decoded, holder);
}

// Laid out by hand: what a peer puts on the wire, padding included.
TEST(Token, ReadsTheWireLayoutWithItsAlignment) {
  const std::vector<std::uint8_t> bytes{
      0x00, 0x00, 0x00, 0x00,                          // class id: length 0, the empty text
      0x01, 0x00, 0x00, 0x00,                          // one property
      0x02, 0x00, 0x00, 0x00, 'k',  0x00, 0x00, 0x00,  // name "k", 2 octets of padding
      0x03, 0x00, 0x00, 0x00, 'v',  'w',  0x00, 0x00,  // value "vw", 1 octet of padding
      0x02, 0x00, 0x00, 0x00,                          // two binary properties
      0x02, 0x00, 0x00, 0x00, 'b',  0x00, 0x00, 0x00,  // name "b"
      0x03, 0x00, 0x00, 0x00, 0x0A, 0x0B, 0x0C, 0x00,  // a 3-octet value, then padding
      0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // name "" as a lone NUL
      0x00, 0x00, 0x00, 0x00,                          // an empty value
      0xEE, 0xEE,                                      // ignored
  };
  // The empty binary value at 52 reads no octets, so decoding stops at 56 and never looks at the
  // two 0xEE octets.
  const auto decoded = decode(bytes);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
  EXPECT_EQ(*decoded, (DataHolder{.class_id = "",
                                  .properties = {{"k", "vw"}},
                                  .binary_properties = {{"b", {0x0A, 0x0B, 0x0C}}, {"", {}}}}));
}

TEST(Token, AcceptsEveryCapExactly) {
  // One character less than the cap, because the length written includes the NUL, which makes it
  // exactly kMaxStringBytes.
  DataHolder holder{.class_id = std::string(kMaxStringBytes - 1, 'c')};
  holder.binary_properties.push_back({"v", std::vector<std::uint8_t>(kMaxBinaryValueBytes, 0x5A)});
  for (std::uint32_t i = 0; i < kMaxProperties; ++i) holder.properties.push_back({"", ""});
  const auto bytes = encode_token(holder);
  // Confirms that every cap filled at once still fits under the token size cap, so a failure below
  // points at a per-field cap.
  ASSERT_LE(bytes.size(), kMaxTokenBytes);
  const auto decoded = decode(bytes);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
  EXPECT_EQ(*decoded, holder);

  EXPECT_TRUE(decode(empty_token_padded_to(kMaxTokenBytes)).has_value());  // trailing octets are ignored
}

struct Malformed {
  const char* name;
  std::vector<std::uint8_t> bytes;
  const char* text;
};

TEST(Token, RejectsEachMalformedInputWithItsText) {
  // A cap is checked before the octets it guards are read, so the over-cap cases fail even when
  // enough octets follow.
  const std::vector<Malformed> cases{
      {"over the size cap", empty_token_padded_to(kMaxTokenBytes + 1), "token: payload exceeds DoS cap"},
      {"no class id length", {0x00, 0x00}, "token: truncated u32"},
      {"no property count after padding", LeBytes().string("a").bytes(), "token: truncated u32"},
      {"class id over the cap", LeBytes().u32(kMaxStringBytes + 1).fill(kMaxStringBytes + 1, 0).bytes(),
       "token: string exceeds cap"},
      {"class id past the end", LeBytes().u32(10).octets(std::vector<std::uint8_t>{'a', 'b', 0}).bytes(),
       "token: truncated string"},
      {"class id without NUL", LeBytes().u32(2).octets(std::vector<std::uint8_t>{'a', 'b'}).bytes(),
       "token: string missing trailing NUL"},
      {"class id not UTF-8", LeBytes().u32(3).octets(std::vector<std::uint8_t>{0xC3, 0x28, 0}).bytes(),
       "token: string not UTF-8"},
      {"too many properties", LeBytes().string("").u32(kMaxProperties + 1).bytes(),
       "token: property count exceeds cap"},
      {"property value missing", LeBytes().string("").u32(1).string("name").bytes(), "token: truncated u32"},
      {"too many binary properties", LeBytes().string("").u32(0).u32(kMaxBinaryProperties + 1).bytes(),
       "token: binary_property count exceeds cap"},
      {"binary value over the cap",
       LeBytes().string("").u32(0).u32(1).string("b").u32(kMaxBinaryValueBytes + 1).fill(8193, 0).bytes(),
       "token: binary value exceeds cap"},
      {"binary value past the end", LeBytes().string("").u32(0).u32(1).string("b").u32(5).fill(4, 0).bytes(),
       "token: truncated binary"},
      {"second binary property missing", LeBytes().string("").u32(0).u32(2).string("b").u32(1).fill(1, 7).bytes(),
       "token: truncated u32"},
  };
  for (const auto& c : cases) {
    const auto decoded = decode(c.bytes);
    ASSERT_FALSE(decoded.has_value()) << c.name;
    EXPECT_STREQ(decoded.error().text, c.text) << c.name;
  }
}

TEST(TokenCursor, AlignmentMoveStandsWhenTheReadFails) {
  const std::vector<std::uint8_t> bytes{0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
  Cursor cursor(bytes);
  ASSERT_TRUE(cursor.read_octets(1, "t").has_value());
  EXPECT_FALSE(cursor.read_u32().has_value());
  // Reading 1 octet leaves the offset at 1. read_u32 moves it to 4, and with only 2 octets left it
  // fails without moving back.
  EXPECT_EQ(cursor.offset(), 4u);
}

}  // namespace
}  // namespace trellic_security::token
