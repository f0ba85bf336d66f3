/*
 * Tests the property list codec. Encoding writes a count, then each name and value as a
 * length-prefixed, NUL-terminated string padded to four octets, then a zero binary-property count.
 * Decoding reads that layout in either byte order, checks binary properties and skips them, and
 * reports short or malformed input as WireError values. The tests also pin the caps: the writer
 * and the reader count the NUL differently, so a string can encode and still be refused on decode.
 */
#include "trellic/rtps/wire/property_list.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pl_cdr_bytes.hpp"

namespace {

using trellic_rtps::WireError;
using trellic_rtps::property_list::WireProperty;
using trellic_rtps::property_list::WirePropertyList;
using trellic_rtps::testing::Bytes;

// Worked layout for {"a","b"}: count 1, then length 2 (the 'a' plus its NUL), then 'a', NUL and
// two pad octets, then the same for "b", then four zero octets for the binary count, 24 octets in
// all. Big endian reverses only the four-octet integers; the string octets stay in place.
TEST(WirePropertyList, WritesCountPaddedStringsAndZeroBinaryCount) {
  const WirePropertyList one{{{"a", "b"}}};
  EXPECT_EQ(one.encode(true).value(),
            (Bytes{1, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 0, 0, 2, 0, 0, 0, 'b', 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(one.encode(false).value(),
            (Bytes{0, 0, 0, 1, 0, 0, 0, 2, 'a', 0, 0, 0, 0, 0, 0, 2, 'b', 0, 0, 0, 0, 0, 0, 0}));
  // An empty list is a property count of 0 followed by a binary count of 0, which is eight zero
  // octets.
  EXPECT_EQ(WirePropertyList{}.encode(true).value(), Bytes(8, 0));
  // Lengths that need no padding are followed directly by the next string.
  const WirePropertyList unpadded{{{"abc", ""}}};
  // The empty value still carries length 1 for its NUL and is padded out to four octets.
  EXPECT_EQ(unpadded.encode(true).value(),
            (Bytes{1, 0, 0, 0, 4, 0, 0, 0, 'a', 'b', 'c', 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The 65535-octet name plus its NUL is the longest that still decodes; one octet more encodes but
// fails to decode (see DecodeFailures). The two-octet value is valid non-ASCII UTF-8, so the
// decoder's UTF-8 check sees a multi-octet sequence it must accept.
TEST(WirePropertyList, RoundTripsInBothByteOrders) {
  const WirePropertyList list{{{"dds.sec.auth", "builtin"}, {"", "x"}, {std::string(65535, 'n'), "\xC3\xA4"}}};
  for (bool little : {true, false}) {
    EXPECT_EQ(WirePropertyList::decode(list.encode(little).value(), little).value(), list);
  }
}

TEST(WirePropertyList, RefusesWhatItCannotWrite) {
  struct Case {
    const char* name;
    WirePropertyList list;
    const char* text;
  };
  // 1025 is one past the 1024 properties that still encode (checked below). 65537-octet strings
  // are refused on the writer side. An inner NUL is refused whether it sits in the name or in the
  // value.
  const Case cases[] = {
      {"too many", WirePropertyList{std::vector<WireProperty>(1025)}, "PropertyList: exceeds MAX_PROPERTIES"},
      {"long name", WirePropertyList{{{std::string(65537, 'x'), "v"}}},
       "PropertyList: string exceeds MAX_PROPERTY_STRING_LEN"},
      {"long value", WirePropertyList{{{"n", std::string(65537, 'x')}}},
       "PropertyList: string exceeds MAX_PROPERTY_STRING_LEN"},
      {"inner null in name", WirePropertyList{{{std::string("a\0b", 3), "v"}}},
       "PropertyList: string contains inner null byte"},
      {"inner null in value", WirePropertyList{{{"n", std::string("\0", 1)}}},
       "PropertyList: string contains inner null byte"},
  };
  // Each case must fail with exactly this malformed text and produce no partial output.
  for (const auto& c : cases) {
    auto got = c.list.encode(true);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), WireError::malformed(c.text)) << c.name;
  }
  // 1024 default-constructed properties encode, so the writer's count cap admits exactly 1024.
  EXPECT_TRUE(WirePropertyList({std::vector<WireProperty>(1024)}).encode(true).has_value());
}

TEST(WirePropertyList, ReadsWhatOthersWrite) {
  // A name with an inner NUL is read: only the last octet is checked.
  const Bytes inner_null = {1, 0, 0, 0, 4, 0, 0, 0, 'a', 0, 'b', 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(WirePropertyList::decode(inner_null, true).value(), (WirePropertyList{{{std::string("a\0b", 3), ""}}}));
  // Binary properties are checked and skipped; octets after them are ignored.
  const Bytes with_binary = {1, 0, 0, 0, 2, 0, 0, 0, 'k', 0, 0, 0, 2, 0, 0, 0, 'v', 0, 0, 0,
                             1, 0, 0, 0, 2, 0, 0, 0, 'b', 0, 0, 0, 3, 0, 0, 0, 9, 9, 9, 0, 0xEE};
  // After the single k/v property comes a binary count of 1, a binary name "b", and a binary value
  // of length 3 with its three octets and one pad octet. The trailing 0xEE lies past the list and
  // is not read.
  EXPECT_EQ(WirePropertyList::decode(with_binary, true).value(), (WirePropertyList{{{"k", "v"}}}));
}

TEST(WirePropertyList, DecodeFailures) {
  // Builds a payload with no properties, one binary property named "b", a 32-bit little-endian
  // value length, and `present` octets of 7. Each case can then declare a length that differs from
  // the octets actually there.
  auto binary_with_length = [](std::uint32_t length, std::size_t present) {
    Bytes b = {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 'b', 0, 0, 0};
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    b.resize(b.size() + present, 7);
    return b;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    WireError expected;
  };
  // As these cases read, truncated(n, at) means n octets were wanted at offset `at`. Examples:
  // "name past end" wants 9 at 8; "binary value past end" wants 8 at 20 (16 header octets plus the
  // length). "value missing" wants 4 at 12, not at 10, because the name's padding is skipped
  // before the value length is read. The little-endian 0x0401 is 1025 and 0x00010001 is 65537. A
  // length of 0 is malformed because even an empty string holds its NUL.
  const Case cases[] = {
      {"no count", {1, 0}, WireError::truncated(4, 0)},
      {"count above cap", {0x01, 0x04, 0, 0}, WireError::malformed("PropertyList: count exceeds MAX_PROPERTIES")},
      {"no binary count", {0, 0, 0, 0}, WireError::truncated(4, 4)},
      {"binary count above cap", {0, 0, 0, 0, 0x01, 0x04, 0, 0},
       WireError::malformed("PropertyList: binary count exceeds MAX_PROPERTIES")},
      {"binary value above cap", binary_with_length(65537, 65537),
       WireError::malformed("PropertyList: binary value exceeds cap")},
      {"binary value past end", binary_with_length(8, 3), WireError::truncated(8, 20)},
      {"name past end", {1, 0, 0, 0, 9, 0, 0, 0, 'a'}, WireError::truncated(9, 8)},
      {"name length zero", {1, 0, 0, 0, 0, 0, 0, 0},
       WireError::malformed("CDR string length 0 (missing null terminator)")},
      {"name above cap", {1, 0, 0, 0, 0x01, 0x00, 0x01, 0x00},
       WireError::malformed("CDR string exceeds MAX_PROPERTY_STRING_LEN")},
      {"name without terminator", {1, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'},
       WireError::malformed("CDR string missing null terminator")},
      {"name not utf-8", {1, 0, 0, 0, 2, 0, 0, 0, 0xFF, 0}, WireError::malformed("CDR string is not valid UTF-8")},
      {"value missing", {1, 0, 0, 0, 2, 0, 0, 0, 'a', 0}, WireError::truncated(4, 12)},
  };
  // Every case decodes as little endian, so the multi-octet counts and lengths above are written
  // low octet first.
  for (const auto& c : cases) {
    auto got = WirePropertyList::decode(c.bytes, true);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), c.expected) << c.name;
  }
  // The writer's limit excludes the NUL and the reader's includes it.
  const WirePropertyList longest{{{std::string(65536, 'x'), "v"}}};
  // 65536 octets plus the NUL give a length of 65537: the reader refuses it, though the writer
  // accepted the same string.
  EXPECT_EQ(WirePropertyList::decode(longest.encode(true).value(), true).error(),
            WireError::malformed("CDR string exceeds MAX_PROPERTY_STRING_LEN"));
}

}  // namespace
