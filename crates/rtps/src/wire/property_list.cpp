/*
 * Encodes and decodes a property list: a u32 count, then each property's name and value as CDR
 * strings padded to four octets, then a u32 count of binary properties. Encoding always writes
 * zero binary properties. Decoding checks any binary properties it finds, skips them and returns
 * only the string pairs. Every read goes through read_u32 or read_cdr_string, which check bounds
 * before touching the span, and padding is measured from the span's start.
 */
#include "trellic/rtps/wire/property_list.hpp"

#include <limits>

#include "trellic/foundation/bounded_reserve.hpp"
#include "trellic/foundation/endian.hpp"
#include "trellic/foundation/utf8.hpp"
#include "wire/padding.hpp"

namespace trellic_rtps::property_list {

namespace endian = trellic_foundation::endian;
using padding::pad_to_4;
using padding::round_up_4;

namespace {

std::expected<void, WireError> check_property_string(std::string_view text) {
  if (text.size() > MAX_PROPERTY_STRING_LEN) {
    return std::unexpected(WireError::malformed("PropertyList: string exceeds MAX_PROPERTY_STRING_LEN"));
  }
  if (text.find('\0') != std::string_view::npos) {
    return std::unexpected(WireError::malformed("PropertyList: string contains inner null byte"));
  }
  return {};
}

std::expected<std::uint32_t, WireError> read_u32(std::span<const std::uint8_t> bytes, std::size_t position,
                                                 bool little_endian) {
  // The first test guards the subtraction: round_up_4 can move a position past the end, for
  // example from 9 to 12 in a 10-octet span.
  if (position > bytes.size() || bytes.size() - position < 4) return std::unexpected(WireError::truncated(4, position));
  return endian::load<std::uint32_t>(bytes.data() + position, little_endian);
}

}  // namespace

std::expected<void, WireError> write_cdr_string(std::vector<std::uint8_t>& out, std::string_view text,
                                                bool little_endian) {
  // Refusing sizes of u32::MAX or more keeps text.size() + 1 within the length field, which counts
  // the terminator. Example: "ab" writes length 3, then a, b and one zero octet.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected(WireError::malformed("CDR string length exceeds u32::MAX"));
  }
  endian::append<std::uint32_t>(out, static_cast<std::uint32_t>(text.size() + 1), little_endian);
  out.insert(out.end(), text.begin(), text.end());
  out.push_back(0);
  return {};
}

std::expected<std::string, WireError> read_cdr_string(std::span<const std::uint8_t> bytes, std::size_t& position,
                                                      bool little_endian) {
  auto length = read_u32(bytes, position, little_endian);
  if (!length) return std::unexpected(length.error());
  const std::size_t start = position + 4;
  // The length includes the terminator, so 0 is never valid; an empty string has length 1.
  if (*length == 0) return std::unexpected(WireError::malformed("CDR string length 0 (missing null terminator)"));
  if (*length > MAX_PROPERTY_STRING_LEN) {
    return std::unexpected(WireError::malformed("CDR string exceeds MAX_PROPERTY_STRING_LEN"));
  }
  // start cannot exceed the span's size, because read_u32 has already proved four octets at
  // position.
  if (bytes.size() - start < *length) return std::unexpected(WireError::truncated(*length, start));
  const auto body = bytes.subspan(start, *length);
  if (body.back() != 0) return std::unexpected(WireError::malformed("CDR string missing null terminator"));
  const auto text = body.first(body.size() - 1);
  // UTF-8 is checked on the text without its terminator.
  if (!trellic_foundation::is_valid_utf8(text)) {
    return std::unexpected(WireError::malformed("CDR string is not valid UTF-8"));
  }
  // position moves only on success, to just past the terminator but not past any padding; callers
  // round it up.
  position = start + *length;
  return std::string(text.begin(), text.end());
}

std::expected<std::vector<std::uint8_t>, WireError> WirePropertyList::encode(bool little_endian) const {
  if (properties.size() > MAX_PROPERTIES) {
    return std::unexpected(WireError::malformed("PropertyList: exceeds MAX_PROPERTIES"));
  }
  std::vector<std::uint8_t> out;
  endian::append<std::uint32_t>(out, static_cast<std::uint32_t>(properties.size()), little_endian);
  for (const auto& property : properties) {
    if (auto ok = check_property_string(property.name); !ok) return std::unexpected(ok.error());
    if (auto ok = check_property_string(property.value); !ok) return std::unexpected(ok.error());
    // Both strings were checked above, so a bad value fails before its name is written. A
    // 2-character name takes 7 octets plus one zero of padding.
    for (std::string_view text : {std::string_view(property.name), std::string_view(property.value)}) {
      if (auto ok = write_cdr_string(out, text, little_endian); !ok) return std::unexpected(ok.error());
      pad_to_4(out);
    }
  }
  endian::append<std::uint32_t>(out, 0, little_endian);  // no binary properties
  return out;
}

std::expected<WirePropertyList, WireError> WirePropertyList::decode(std::span<const std::uint8_t> bytes,
                                                                    bool little_endian) {
  auto count = read_u32(bytes, 0, little_endian);
  // Any failure reading the count is reported as truncation at offset 0.
  if (!count) return std::unexpected(WireError::truncated(4, 0));
  if (*count > MAX_PROPERTIES) {
    return std::unexpected(WireError::malformed("PropertyList: count exceeds MAX_PROPERTIES"));
  }
  WirePropertyList list;
  // The octets after the count are passed as the bound for the reservation.
  trellic_foundation::reserve_bounded(list.properties, *count, bytes.size() - 4);
  std::size_t p = 4;
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto name = read_cdr_string(bytes, p, little_endian);
    if (!name) return std::unexpected(name.error());
    p = round_up_4(p);
    auto value = read_cdr_string(bytes, p, little_endian);
    if (!value) return std::unexpected(value.error());
    p = round_up_4(p);
    list.properties.push_back({std::move(*name), std::move(*value)});
  }
  auto binary_count = read_u32(bytes, p, little_endian);
  if (!binary_count) return std::unexpected(binary_count.error());
  if (*binary_count > MAX_PROPERTIES) {
    return std::unexpected(WireError::malformed("PropertyList: binary count exceeds MAX_PROPERTIES"));
  }
  p += 4;
  // Each binary property is read and discarded: a CDR name, then a u32 length capped at
  // MAX_PROPERTY_STRING_LEN, then that many octets padded to four.
  for (std::uint32_t i = 0; i < *binary_count; ++i) {
    if (auto name = read_cdr_string(bytes, p, little_endian); !name) return std::unexpected(name.error());
    p = round_up_4(p);
    auto length = read_u32(bytes, p, little_endian);
    if (!length) return std::unexpected(length.error());
    p += 4;
    if (*length > MAX_PROPERTY_STRING_LEN) {
      return std::unexpected(WireError::malformed("PropertyList: binary value exceeds cap"));
    }
    if (p > bytes.size() || bytes.size() - p < *length) return std::unexpected(WireError::truncated(*length, p));
    p = round_up_4(p + *length);
  }
  // Octets after the last binary property are not examined.
  return list;
}

}  // namespace trellic_rtps::property_list
