/*
 * Decodes and encodes UTF-8 under the strict rules, so overlong forms, surrogates and values above
 * U+10FFFF are ill-formed. decode_sequence is the only decoder. decode_first and decode_last use
 * it to read one scalar at either end of a text, and the validity and lossy-conversion functions
 * walk a text with it. An ill-formed result carries U+FFFD and a nonzero length, the number of
 * bytes to skip, so every loop that adds that length moves forward.
 */
#include "trellic/foundation/utf8.hpp"

namespace trellic_foundation {

namespace utf8 {

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

DecodedScalar ill_formed(std::size_t length) { return {kReplacementCharacter, length, false}; }

}  // namespace

// On failure the length is that of the longest prefix that could still begin a valid sequence. E2
// 82 41 fails at the third byte and gives length 2, while a stray C0 gives 1. An empty text gives
// 1 as well.
DecodedScalar decode_sequence(std::string_view text) {
  if (text.empty()) return ill_formed(1);
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {lead, 1, true};
  std::size_t extra = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, value = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;  // overlong
    if (lead == 0xED) hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, value = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;  // overlong
    if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return ill_formed(1);
  }
  // Only the second byte's range depends on the lead, so the bounds set above catch overlong,
  // surrogate and out-of-range forms there, and each later byte need only be a continuation.
  for (std::size_t k = 1; k <= extra; ++k) {
    // A text that ends mid-sequence yields the k bytes read so far as one ill-formed unit.
    if (k >= text.size()) return ill_formed(k);
    const auto byte = static_cast<unsigned char>(text[k]);
    const bool fits = k == 1 ? (byte >= lo && byte <= hi) : is_continuation(byte);
    if (!fits) return ill_formed(k);
    value = (value << 6) | (byte & 0x3F);
  }
  return {value, extra + 1, true};
}

// An ill-formed start always counts as one byte here, so each bad byte is replaced and stepped
// over on its own.
DecodedScalar decode_first(std::string_view text) {
  const DecodedScalar scalar = decode_sequence(text);
  return scalar.well_formed ? scalar : ill_formed(1);
}

// If the bytes from the found start do not make exactly one well-formed scalar, only the last byte
// counts as ill-formed. For a text ending in 41 80, the scan backs up to 41 and decodes a one-byte
// scalar; that length differs from 2, so the result is length 1.
DecodedScalar decode_last(std::string_view text) {
  if (text.empty()) return ill_formed(1);
  // A scalar is at most four bytes: step back over at most three continuations.
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
  const DecodedScalar scalar = decode_sequence(text.substr(start));
  if (!scalar.well_formed || scalar.length != text.size() - start) return ill_formed(1);
  return scalar;
}

// Expects a valid scalar: the value is split into the one- to four-byte form with no range check.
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

}  // namespace utf8

// Returns the offset of the first ill-formed sequence, so 61 C3 28 gives 1; an empty or valid
// input gives none.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const utf8::DecodedScalar scalar = utf8::decode_sequence(bytes.substr(i));
    if (!scalar.well_formed) return i;
    i += scalar.length;
  }
  return std::nullopt;
}

bool is_valid_utf8(std::string_view text) { return !first_invalid_utf8(text).has_value(); }

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
  return is_valid_utf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string to_utf8_lossy(std::string_view bytes, LossyReplacement replacement) {
  // With kEachByte, each byte of an ill-formed run gets its own U+FFFD. Otherwise one U+FFFD
  // stands for each maximal prefix, so E2 82 41 becomes one U+FFFD and then A, or two U+FFFD and
  // then A with kEachByte.
  const auto decode = replacement == LossyReplacement::kEachByte ? utf8::decode_first : utf8::decode_sequence;
  std::string text;
  // Valid input is copied byte for byte, so the input's size is a fitting first reservation.
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const utf8::DecodedScalar scalar = decode(bytes.substr(i));
    if (scalar.well_formed) {
      text.append(bytes.substr(i, scalar.length));
    } else {
      utf8::append_scalar(text, utf8::kReplacementCharacter);
    }
    i += scalar.length;
  }
  return text;
}

}  // namespace trellic_foundation
