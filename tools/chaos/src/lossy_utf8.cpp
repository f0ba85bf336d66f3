#include "tools/chaos/src/lossy_utf8.hpp"

#include <cstdint>

namespace trellic_chaos {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the well-formed sequence at bytes[i], or, as a negative
// number, the length of the ill-formed prefix that one U+FFFD replaces.
long sequence_at(std::string_view bytes, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  const std::uint8_t lead = at(i);
  if (lead < 0x80) return 1;
  std::size_t length;
  std::uint8_t lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lo = 0xA0;  // overlong forms
    if (lead == 0xED) hi = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lo = 0x90;  // overlong forms
    if (lead == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return -1;
  }
  std::size_t good = 1;
  for (; good < length && i + good < bytes.size(); ++good) {
    const std::uint8_t b = at(i + good);
    const bool fits = good == 1 ? (b >= lo && b <= hi) : (b & 0xC0) == 0x80;
    if (!fits) break;
  }
  return good == length ? static_cast<long>(length) : -static_cast<long>(good);
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const long length = sequence_at(bytes, i);
    if (length > 0) {
      out.append(bytes.substr(i, static_cast<std::size_t>(length)));
      i += static_cast<std::size_t>(length);
    } else {
      out.append(kReplacement);
      i += static_cast<std::size_t>(-length);
    }
  }
  return out;
}

}  // namespace trellic_chaos
