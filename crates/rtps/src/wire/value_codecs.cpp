/*
 * Converts CDR octet sequences, strings and partition-name lists to and from octets for
 * publication data. The encoders always write little-endian: a 32-bit count, the content, then
 * zero padding to a multiple of 4. The decoders take the byte order as a parameter and check every
 * length against the span before copying. decode_cdr_string reports failures as a WireError, while
 * the octet-sequence and partition decoders return nullopt. decode_partition reuses
 * decode_cdr_string for each name and steps over the padding between names.
 */
#include "trellic/rtps/wire/value_codecs.hpp"

#include <limits>

#include "trellic/foundation/bounded_reserve.hpp"
#include "trellic/foundation/endian.hpp"
#include "trellic/foundation/utf8.hpp"
#include "wire/padding.hpp"

namespace trellic_rtps::publication_data {

namespace endian = trellic_foundation::endian;
using padding::pad_to_4;
using padding::round_up_4;

namespace {

constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

}  // namespace

std::expected<std::vector<std::uint8_t>, WireError> encode_octet_seq_le(std::span<const std::uint8_t> octets) {
  // The length must fit the 32-bit count. For example, 5 octets encode as 4 + 5 + 3 padding = 12
  // octets.
  if (octets.size() > kMaxU32) return std::unexpected(WireError::malformed("octet sequence length exceeds u32::MAX"));
  std::vector<std::uint8_t> out;
  out.reserve(4 + round_up_4(octets.size()));
  endian::append_le(out, static_cast<std::uint32_t>(octets.size()));
  out.insert(out.end(), octets.begin(), octets.end());
  pad_to_4(out);
  return out;
}

// No padding is required after the content, and any octets after it are ignored. bytes.size() is
// at least 4 here, so the subtraction cannot wrap.
std::optional<std::vector<std::uint8_t>> decode_octet_seq(std::span<const std::uint8_t> bytes, bool little_endian) {
  if (bytes.size() < 4) return std::nullopt;
  const std::uint32_t length = endian::load<std::uint32_t>(bytes.data(), little_endian);
  if (bytes.size() - 4 < length) return std::nullopt;
  const auto content = bytes.subspan(4, length);
  return std::vector<std::uint8_t>(content.begin(), content.end());
}

std::expected<std::vector<std::uint8_t>, WireError> encode_cdr_string_le(std::string_view text) {
  // The count includes the terminating zero, so the text must be one shorter than the maximum. For
  // example, "abc" encodes as count 4, then 'a' 'b' 'c' 0, with no padding.
  if (text.size() >= kMaxU32) return std::unexpected(WireError::malformed("CDR string length exceeds u32::MAX"));
  std::vector<std::uint8_t> out;
  out.reserve(4 + round_up_4(text.size() + 1));
  endian::append_le(out, static_cast<std::uint32_t>(text.size() + 1));
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
  pad_to_4(out);
  return out;
}

std::expected<std::string, WireError> decode_cdr_string(std::span<const std::uint8_t> bytes, bool little_endian) {
  if (bytes.size() < 4) return std::unexpected(WireError::truncated(4, 0));
  const std::uint32_t length = endian::load<std::uint32_t>(bytes.data(), little_endian);
  // A valid length counts the terminator, so it is at least 1.
  if (length == 0) return std::unexpected(WireError::malformed("CDR string length 0 (missing null terminator)"));
  if (bytes.size() - 4 < length) return std::unexpected(WireError::truncated(std::uint64_t{length} + 4, 0));
  // The terminator is the last counted octet, at 4 + length − 1; for length 4 that is index 7.
  if (bytes[std::size_t{length} + 3] != 0) {
    return std::unexpected(WireError::malformed("CDR string missing null terminator"));
  }
  // The text excludes the terminator and must be valid UTF-8 before it becomes a std::string.
  const auto text = bytes.subspan(4, length - 1);
  if (!trellic_foundation::is_valid_utf8(text)) {
    return std::unexpected(WireError::malformed("CDR string is not valid UTF-8"));
  }
  return std::string(text.begin(), text.end());
}

// Each name is padded on its own, so every length field that follows starts 4-aligned from the
// beginning of the list.
std::expected<std::vector<std::uint8_t>, WireError> encode_partition_le(std::span<const std::string> names) {
  if (names.size() > kMaxU32) return std::unexpected(WireError::malformed("partition count exceeds u32::MAX"));
  std::vector<std::uint8_t> out;
  endian::append_le(out, static_cast<std::uint32_t>(names.size()));
  for (const auto& name : names) {
    auto encoded = encode_cdr_string_le(name);
    if (!encoded) return std::unexpected(encoded.error());
    out.insert(out.end(), encoded->begin(), encoded->end());
  }
  return out;
}

std::optional<std::vector<std::string>> decode_partition(std::span<const std::uint8_t> bytes, bool little_endian) {
  if (bytes.size() < 4) return std::nullopt;
  const std::uint32_t count = endian::load<std::uint32_t>(bytes.data(), little_endian);
  std::vector<std::string> names;
  // Every name takes at least 5 octets, so a forged count cannot force a large reservation.
  trellic_foundation::reserve_bounded(names, count, (bytes.size() - 4) / 5);
  std::size_t p = 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    // p can pass the end after rounding up, so that is checked before the subtraction.
    if (p > bytes.size() || bytes.size() - p < 4) return std::nullopt;
    const std::uint32_t length = endian::load<std::uint32_t>(bytes.data() + p, little_endian);
    if (bytes.size() - p - 4 < length) return std::nullopt;
    // The slice covers exactly this string, so its terminator check cannot look into the next
    // name.
    auto name = decode_cdr_string(bytes.subspan(p, std::size_t{length} + 4), little_endian);
    if (!name) return std::nullopt;
    names.push_back(std::move(*name));
    // For example, from p = 4 a length of 4 moves to round_up_4(12) = 12, and a length of 2 moves
    // to round_up_4(10) = 12. The padding octets are skipped without being checked.
    p = round_up_4(p + 4 + length);
  }
  return names;
}

}  // namespace trellic_rtps::publication_data
