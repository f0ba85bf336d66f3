/*
 * Tests the byte-level UTF-8 API and the scalar decoders built beside it. is_valid_utf8 and
 * first_invalid_utf8 must agree on every input, and first_invalid_utf8 must name the byte where
 * the first ill-formed sequence begins. to_utf8_lossy replaces bad bytes either once per maximal
 * invalid sequence or once per byte. decode_first and decode_last read one scalar from either end,
 * and decode_sequence also reports well-formedness. append_scalar must round-trip through
 * decode_first at every encoding-length boundary.
 */
#include "trellic/foundation/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

using trellic_foundation::first_invalid_utf8;
using trellic_foundation::is_valid_utf8;
using trellic_foundation::LossyReplacement;
using trellic_foundation::to_utf8_lossy;

TEST(Utf8, AcceptsAndRejects) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  // The NUL case passes an explicit length of 10, because building the string from the literal
  // alone would stop at the NUL and never test a byte past it.
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {std::string("nul\0inside", 10), true},
      {"\xC3\xA4", true},              // ä
      {"\xE2\x82\xAC", true},          // €
      {"\xF0\x9F\x98\x80", true},      // U+1F600
      {"\xF4\x8F\xBF\xBF", true},      // U+10FFFF
      {"\xC0\xAF", false},             // overlong '/'
      {"\xE0\x80\xAF", false},         // overlong three-byte
      {"\xED\xA0\x80", false},         // surrogate
      {"\xF4\x90\x80\x80", false},     // above U+10FFFF
      {"\xC3", false},                 // truncated
      {"\xE2\x82", false},             // truncated
      {"\x80", false},                 // stray continuation
      {"\xFF", false},
      {"a\xC3\x28", false},            // bad continuation
  };
  for (const auto& c : cases) {
    // Checking both functions on each case keeps them from disagreeing: valid input must give no
    // offset, and invalid input must give one. PrintToString shows the bytes as escapes, so a
    // failure stays readable.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    EXPECT_EQ(first_invalid_utf8(c.bytes).has_value(), !c.valid) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, FindsTheFirstByteThatStartsNoSequence) {
  // Offsets are traced byte by byte. In "ab\xC3\xA4\xC3" the ASCII letters are at 0 and 1 and ä
  // spans 2 to 3, so the lone lead at 4 is reported. In the surrogate case the four-byte scalar
  // spans 0 to 3 and 'x' sits at 4, so the surrogate begins at 5.
  const std::pair<std::string, std::optional<std::size_t>> cases[] = {
      {"", std::nullopt},
      {"\xC3\xA4\xE2\x82\xAC", std::nullopt},
      {"\xFF", 0},
      {"ab\xC3\xA4\xC3", 4},                 // cut at the end
      {"a\xC3\x28", 1},                       // bad continuation
      {"\xF0\x9F\x98\x80x\xED\xA0\x80", 5},  // surrogate after a valid four-byte scalar
      {"ok\xC0\xAF", 2},                      // overlong
  };
  for (const auto& [bytes, offset] : cases) {
    EXPECT_EQ(first_invalid_utf8(bytes), offset) << testing::PrintToString(bytes);
  }
}

namespace {

// The UTF-8 encoding of U+FFFD, the replacement character.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(Utf8Text, ReplacesEachMaximalInvalidSequenceOnce) {
  // Literals are split where the next character is a hex digit, because a hex escape would
  // otherwise absorb it: "\xFFb" reads as one escape. Bytes that cut off an otherwise valid
  // prefix, such as E2 82, collapse into one U+FFFD. Bytes that can never continue their lead, as
  // in the overlong, surrogate and above-U+10FFFF cases, get one replacement each.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"tc: fine\n", "tc: fine\n"},
      {"gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},
      {"\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"a\xFF" "b", "a" + kFffd + "b"},
      {"\xE2\x82", kFffd},                          // cut three-byte sequence
      {"\xE2\x82z", kFffd + "z"},
      {"\xE2\x82" "x", kFffd + "x"},                  // a cut sequence is one piece
      {"\xF0\x9F\x98", kFffd},
      {"\xF0\x9F\x98\x80\xF0\x9F", "\xF0\x9F\x98\x80" + kFffd},
      {"\xC0\xAF", kFffd + kFffd},                  // overlong lead, stray continuation
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},      // surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // above U+10FFFF
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(to_utf8_lossy(bytes), text) << bytes;
}

// With kEachByte every byte that starts no valid sequence gets its own U+FFFD, so a cut E2 82
// costs two. After a bad lead C3, the following C3 A4 is still read as ä, because decoding resumes
// at the very next byte.
TEST(Utf8Text, CanReplaceEachInvalidByteOnItsOwn) {
  const std::pair<std::string, std::string> cases[] = {
      {"gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},
      {"a\xFF" "b", "a" + kFffd + "b"},
      {"\xE2\x82", kFffd + kFffd},                 // a cut sequence costs one per byte
      {"\xE2\x82z", kFffd + kFffd + "z"},
      {"\xF0\x9F\x98\x80\xF0\x9F", "\xF0\x9F\x98\x80" + kFffd + kFffd},
      {"\xC3\xC3\xA4", kFffd + "\xC3\xA4"},         // a valid scalar right after a bad lead
      {"\xC0\xAF", kFffd + kFffd},
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},
      {std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(to_utf8_lossy(bytes, LossyReplacement::kEachByte), text) << testing::PrintToString(bytes);
  }
}

}  // namespace

namespace trellic_foundation::utf8 {
namespace {

struct DecodeCase {
  std::string text;
  DecodedScalar first;
  DecodedScalar last;
};

// For any ill-formed input both decoders answer kReplacementCharacter with length 1, so a caller
// stepping by length always moves forward one byte. In "a\x80\x80\x80\x80", decode_last stops at
// the last stray continuation and does not walk back to 'a'.
TEST(Utf8ScalarTest, DecodesBothEndsAndRefusesIllFormedBytes) {
  const DecodeCase cases[] = {
      {"ab", {U'a', 1}, {U'b', 1}},
      {"\u00e9x\u20ac", {0xE9, 2}, {0x20AC, 3}},
      {"\U0001F916", {0x1F916, 4}, {0x1F916, 4}},
      {"\xff", {kReplacementCharacter, 1}, {kReplacementCharacter, 1}},
      {"\xc3", {kReplacementCharacter, 1}, {kReplacementCharacter, 1}},          // truncated
      {"\xc0\xaf", {kReplacementCharacter, 1}, {kReplacementCharacter, 1}},      // overlong
      {"\xed\xa0\x80", {kReplacementCharacter, 1}, {kReplacementCharacter, 1}},  // surrogate
      {"\xf4\x90\x80\x80", {kReplacementCharacter, 1}, {kReplacementCharacter, 1}},  // above U+10FFFF
      {"a\x80\x80\x80\x80", {U'a', 1}, {kReplacementCharacter, 1}},               // stray continuations
  };
  for (const auto& c : cases) {
    const DecodedScalar first = decode_first(c.text), last = decode_last(c.text);
    EXPECT_EQ(first.value, c.first.value) << c.text;
    EXPECT_EQ(first.length, c.first.length) << c.text;
    EXPECT_EQ(last.value, c.last.value) << c.text;
    EXPECT_EQ(last.length, c.last.length) << c.text;
  }
}

// The sequence decoder tells a U+FFFD in the text from one standing in for
// ill-formed bytes, and spans the maximal subpart where decode_first spans one.
TEST(Utf8ScalarTest, SequenceReportsWellFormednessAndMaximalSubpart) {
  struct Case {
    std::string text;
    DecodedScalar sequence;
  };
  // "\xf0\x9f\x98z" is a valid four-byte prefix cut by 'z', so decode_sequence spans 3 bytes where
  // decode_first spans 1. ED A0 80 spans only 1, because A0 cannot follow ED. A literal EF BF BD
  // is a real U+FFFD and so counts as well-formed.
  const Case cases[] = {
      {"\xef\xbf\xbd", {kReplacementCharacter, 3, true}},
      {"\xe2\x82", {kReplacementCharacter, 2, false}},
      {"\xf0\x9f\x98z", {kReplacementCharacter, 3, false}},
      {"\xed\xa0\x80", {kReplacementCharacter, 1, false}},
      {"\x80\x80", {kReplacementCharacter, 1, false}},
  };
  for (const auto& c : cases) {
    const DecodedScalar sequence = decode_sequence(c.text);
    EXPECT_EQ(sequence.value, c.sequence.value) << c.text;
    EXPECT_EQ(sequence.length, c.sequence.length) << c.text;
    EXPECT_EQ(sequence.well_formed, c.sequence.well_formed) << c.text;
    // decode_first agrees with decode_sequence on length only for well-formed input; otherwise it
    // always consumes a single byte.
    EXPECT_EQ(decode_first(c.text).length, c.sequence.well_formed ? c.sequence.length : 1) << c.text;
  }
}

TEST(Utf8ScalarTest, AppendWritesTheDecodableForm) {
  // The scalars sit at both edges of each encoding length: one byte up to 0x7F, two bytes from
  // 0x80 to 0x7FF, three from 0x800 to 0xFFFF, and four from 0x10000 to 0x10FFFF. Comparing the
  // decoded length with text.size() proves that decode_first reads everything append_scalar wrote.
  for (char32_t scalar : {U'\0', U'\x7f', U'\x80', U'\u07ff', U'\u0800', U'\uffff', U'\U00010000', U'\U0010ffff'}) {
    std::string text;
    append_scalar(text, scalar);
    const DecodedScalar decoded = decode_first(text);
    EXPECT_EQ(decoded.value, scalar);
    EXPECT_EQ(decoded.length, text.size());
  }
}

}  // namespace
}  // namespace trellic_foundation::utf8
