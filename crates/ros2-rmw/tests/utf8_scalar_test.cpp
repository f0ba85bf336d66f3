/*
 * Checks decode_first and decode_last on well-formed text and on each kind of ill-formed byte
 * sequence, and checks that append_scalar output decodes back to the same scalar.
 */
#include "crates/ros2-rmw/src/utf8_scalar.hpp"

#include <gtest/gtest.h>

#include <string>

namespace trellic_ros2_rmw::utf8 {
namespace {

// first and last hold the value and length expected from decode_first and decode_last on text.
struct DecodeCase {
  std::string text;
  DecodedScalar first;
  DecodedScalar last;
};

TEST(Utf8ScalarTest, DecodesBothEndsAndRefusesIllFormedBytes) {
  // Every ill-formed case must report length 1 from both ends. In the stray-continuation case,
  // only the end is ill-formed, and the leading 'a' still decodes.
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

TEST(Utf8ScalarTest, AppendWritesTheDecodableForm) {
  // The scalars sit at each boundary between encoded lengths, from U+0000 to U+10FFFF, so each
  // branch of append_scalar and of the decoder is exercised at its edges.
  for (char32_t scalar : {U'\0', U'\x7f', U'\x80', U'\u07ff', U'\u0800', U'\uffff', U'\U00010000', U'\U0010ffff'}) {
    std::string text;
    append_scalar(text, scalar);
    const DecodedScalar decoded = decode_first(text);
    EXPECT_EQ(decoded.value, scalar);
    // A length equal to the text size shows that exactly one scalar was written, with no extra
    // bytes.
    EXPECT_EQ(decoded.length, text.size());
  }
}

}  // namespace
}  // namespace trellic_ros2_rmw::utf8
