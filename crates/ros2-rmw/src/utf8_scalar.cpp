/*
 * Decodes one Unicode scalar from the front or the back of a UTF-8 text and encodes a scalar back
 * to UTF-8. decode_last finds where the last scalar starts and then reuses decode_first. Any
 * ill-formed sequence yields U+FFFD with length 1, so a caller stepping by length always moves
 * forward one byte and never past the end.
 */
#include "crates/ros2-rmw/src/utf8_scalar.hpp"

#include <cstdint>

namespace trellic_ros2_rmw::utf8 {

namespace {

// Length 1 means a caller skips only the offending byte.
constexpr DecodedScalar kIllFormed{kReplacementCharacter, 1};

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

DecodedScalar decode_first(std::string_view text) {
  if (text.empty()) return kIllFormed;
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0, minimum = 0;
  // 0xC0 and 0xC1 are left out because they could only encode values below 0x80. Lead bytes of
  // 0xF5 and above, and continuation bytes used as a lead, fall to the else branch.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return kIllFormed;
  }
  // This refuses a sequence cut short by the end of the text, for example "\xc3" alone.
  if (text.size() < length) return kIllFormed;
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!is_continuation(byte)) return kIllFormed;
    // Each continuation byte adds 6 bits. For é (C3 A9), the value starts at 0x03 and becomes
    // (0x03 << 6) | 0x29 = 0xE9.
    value = (value << 6) | (byte & 0x3F);
  }
  // This rejects overlong forms below the minimum for their length (E0 80 80), surrogates (ED A0
  // 80 gives 0xD800) and values above the range (F4 90 80 80 gives 0x110000).
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kIllFormed;
  return {value, length};
}

DecodedScalar decode_last(std::string_view text) {
  if (text.empty()) return kIllFormed;
  // A scalar is at most four bytes: step back over at most three continuations.
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
  const DecodedScalar scalar = decode_first(text.substr(start));
  // The scalar found must end exactly at the end of the text. In the trace above, decode_first
  // fails on 0x80 and returns length 1, which is not 4, so the result is ill-formed.
  if (scalar.length != text.size() - start) return kIllFormed;
  return scalar;
}

// Picks 1 to 4 bytes by the value's range. For example, 0xE9 is below 0x800 and becomes C3 A9.
void append_scalar(std::string& out, char32_t scalar) {
  const auto v = static_cast<std::uint32_t>(scalar);
  if (v < 0x80) {
    out += static_cast<char>(v);
  } else if (v < 0x800) {
    out += static_cast<char>(0xC0 | (v >> 6));
    out += static_cast<char>(0x80 | (v & 0x3F));
  } else if (v < 0x10000) {
    out += static_cast<char>(0xE0 | (v >> 12));
    out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (v & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (v >> 18));
    out += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (v & 0x3F));
  }
}

}  // namespace trellic_ros2_rmw::utf8
