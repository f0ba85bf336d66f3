/*
 * Tests the CDR value codecs used for discovery parameters. Encoders must pad their own output to
 * four octets. decode_cdr_string reports specific errors, while decode_octet_seq and
 * decode_partition yield nothing on unusable input.
 */
#include "trellic/rtps/wire/value_codecs.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pl_cdr_bytes.hpp"

namespace {

using namespace trellic_rtps::publication_data;
using trellic_rtps::WireError;
using trellic_rtps::testing::Bytes;
using Names = std::vector<std::string>;

TEST(ValueCodecs, EncodersPadTheirOwnOutput) {
  // The length counts the NUL, so the empty string has length 1, and its five octets are padded to
  // eight.
  EXPECT_EQ(encode_cdr_string_le("").value(), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(encode_cdr_string_le("abc").value(), (Bytes{4, 0, 0, 0, 'a', 'b', 'c', 0}));
  // Four characters plus the NUL give length 5 and nine octets, padded to twelve.
  EXPECT_EQ(encode_cdr_string_le("abcd").value(), (Bytes{5, 0, 0, 0, 'a', 'b', 'c', 'd', 0, 0, 0, 0}));
  EXPECT_EQ(encode_octet_seq_le(Bytes{1, 2, 3, 4, 5}).value(), (Bytes{5, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0}));
  EXPECT_EQ(encode_octet_seq_le(Bytes{}).value(), (Bytes{0, 0, 0, 0}));
  // Each name is padded to four octets inside the list. "ab" takes 4 + 4 octets, and so does the
  // empty name, whose length is 1.
  EXPECT_EQ(encode_partition_le(Names{"ab", ""}).value(),
            (Bytes{2, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(encode_partition_le(Names{}).value(), (Bytes{0, 0, 0, 0}));
}

TEST(ValueCodecs, DecodeCdrString) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool little;
    std::expected<std::string, WireError> expected;
  };
  const Case cases[] = {
      {"empty text", {1, 0, 0, 0, 0}, true, ""},
      {"big endian, trailing octets ignored", {0, 0, 0, 3, 'h', 'i', 0, 9, 9}, false, "hi"},
      {"inner NUL kept", {3, 0, 0, 0, 'a', 0, 0}, true, std::string("a\0", 2)},
      {"short header", {1, 0, 0}, true, std::unexpected(WireError::truncated(4, 0))},
      {"length zero", {0, 0, 0, 0}, true,
       std::unexpected(WireError::malformed("CDR string length 0 (missing null terminator)"))},
      {"length past end", {5, 0, 0, 0, 'a', 0}, true, std::unexpected(WireError::truncated(9, 0))},
      {"no terminator", {2, 0, 0, 0, 'a', 'b'}, true,
       std::unexpected(WireError::malformed("CDR string missing null terminator"))},
      {"not utf-8", {3, 0, 0, 0, 0xC3, 0x28, 0}, true,
       std::unexpected(WireError::malformed("CDR string is not valid UTF-8"))},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_cdr_string(c.bytes, c.little), c.expected) << c.name;
}

TEST(ValueCodecs, DecodeOctetSeqAndPartitionYieldNothingOnUnusableInput) {
  EXPECT_EQ(decode_octet_seq(Bytes{2, 0, 0, 0, 7, 8, 0, 0}, true), (Bytes{7, 8}));
  EXPECT_EQ(decode_octet_seq(Bytes{0, 0, 0, 2, 7, 8}, false), (Bytes{7, 8}));
  EXPECT_EQ(decode_octet_seq(Bytes{3, 0, 0, 0, 7, 8}, true), std::nullopt);
  // Three octets cannot hold the count.
  EXPECT_EQ(decode_octet_seq(Bytes{0, 0, 0}, true), std::nullopt);

  struct Case {
    const char* name;
    Bytes bytes;
    bool little;
    std::optional<Names> expected;
  };
  const Case cases[] = {
      {"empty list", {0, 0, 0, 0}, true, Names{}},
      {"two names, trailing octets ignored",
       {2, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 0, 0, 3, 0, 0, 0, 'b', 'c', 0, 0, 0xEE}, true, Names{"a", "bc"}},
      {"big endian", {0, 0, 0, 1, 0, 0, 0, 2, 'a', 0}, false, Names{"a"}},
      {"count above names", {3, 0, 0, 0, 2, 0, 0, 0, 'a', 0, 0, 0}, true, std::nullopt},
      {"forged huge count", {0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 'a', 0}, true, std::nullopt},
      {"name past end", {1, 0, 0, 0, 9, 0, 0, 0, 'a', 0}, true, std::nullopt},
      {"bad name", {1, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'}, true, std::nullopt},
      {"short", {1, 0}, true, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_partition(c.bytes, c.little), c.expected) << c.name;
}

}  // namespace
