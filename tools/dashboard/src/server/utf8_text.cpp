#include "tools/dashboard/src/server/utf8_text.hpp"

#include <cstdint>

namespace trellic_dashboard::server {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at i (0 when there is none) and, for
// an invalid one, how many bytes form its maximal invalid subpart.
struct Sequence {
  std::size_t valid = 0;
  std::size_t invalid = 0;
  char32_t code_point = 0;
};

Sequence sequence_at(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  const std::uint8_t lead = byte(i);
  if (lead < 0x80) return {1, 0, lead};
  std::size_t extra = 0;
  std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  char32_t code_point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    code_point = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    code_point = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {0, 1, 0};
  }
  for (std::size_t k = 1; k <= extra; ++k) {
    if (i + k >= text.size()) return {0, k, 0};
    const std::uint8_t b = byte(i + k);
    const bool fits = k == 1 ? (b >= lo && b <= hi) : (b & 0xC0) == 0x80;
    if (!fits) return {0, k, 0};
    code_point = (code_point << 6) | (b & 0x3F);
  }
  return {extra + 1, 0, code_point};
}

}  // namespace

std::string to_utf8_lossy(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Sequence s = sequence_at(bytes, i);
    if (s.valid > 0) {
      text.append(bytes.substr(i, s.valid));
      i += s.valid;
    } else {
      text.append(kReplacement);
      i += s.invalid;
    }
  }
  return text;
}

bool is_unicode_whitespace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    const Sequence s = sequence_at(text, i);
    const std::size_t length = s.valid > 0 ? s.valid : s.invalid;
    const bool space = s.valid > 0 && is_unicode_whitespace(s.code_point);
    if (space && start != std::string_view::npos) {
      pieces.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += length;
  }
  if (start != std::string_view::npos) pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace trellic_dashboard::server
