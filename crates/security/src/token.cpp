/*
 * Decodes a token, made of a class id, a list of text properties and a list of binary properties,
 * from a span of little-endian octets into a DataHolder. Cursor walks the input with one offset.
 * read_u32 aligns that offset to four before each length or count, read_octets takes raw octets
 * without alignment, and read_string combines the two into NUL-terminated UTF-8 text. decode
 * checks the total size first, then checks each count and length against its cap before reading
 * it, and returns the first error's text. Octets after the last binary property are ignored.
 */
#include "trellic/security/token.hpp"

#include <utility>

#include "trellic/foundation/bounded_reserve.hpp"
#include "trellic/foundation/endian.hpp"
#include "trellic/foundation/utf8.hpp"

namespace trellic_security::token {

namespace {

// Every decode error carries a static literal text, and the tests compare that text with
// EXPECT_STREQ, so the exact wording is part of the behaviour.
std::unexpected<SecurityError> fail(const char* text) { return std::unexpected(SecurityError::decode(text)); }

// The smallest encoding of a property (two empty texts) and of a binary
// property (an empty name and an empty value): what the reservation for a
// count may assume of the octets left.
constexpr std::size_t kMinPropertyBytes = 8;

}  // namespace

std::expected<std::uint32_t, SecurityError> Cursor::read_u32() {
  // Rounds the offset up to a multiple of four before the length check, e.g. 5 becomes 8 and 8
  // stays 8. The offset keeps this move even when the read below fails.
  offset_ = (offset_ + 3) & ~std::size_t{3};
  if (remaining() < 4) return fail("token: truncated u32");
  const auto value = trellic_foundation::endian::load_le<std::uint32_t>(octets_.data() + offset_);
  offset_ += 4;
  return value;
}

// Takes raw octets with no alignment; the next read_u32 pads past them. The returned span views
// the decoded input, so it lives only as long as that input.
std::expected<std::span<const std::uint8_t>, SecurityError> Cursor::read_octets(std::size_t n,
                                                                                const char* truncated_text) {
  if (remaining() < n) return fail(truncated_text);
  const auto octets = octets_.subspan(offset_, n);
  offset_ += n;
  return octets;
}

// The length counts the trailing NUL, so "ab" arrives as length 3. Only the last octet is checked
// for NUL, so NUL octets earlier in the text stay in the result.
std::expected<std::string, SecurityError> Cursor::read_string() {
  auto n = read_u32();
  if (!n) return std::unexpected(n.error());
  if (*n > kMaxStringBytes) return fail("token: string exceeds cap");
  // A length of 0 is the empty text with no NUL octet at all. It must return here, because back()
  // below needs at least one octet.
  if (*n == 0) return std::string();
  auto octets = read_octets(*n, "token: truncated string");
  if (!octets) return std::unexpected(octets.error());
  if (octets->back() != 0x00) return fail("token: string missing trailing NUL");
  const auto text = octets->first(octets->size() - 1);
  // The NUL is left out of both the UTF-8 check and the returned text.
  if (!trellic_foundation::is_valid_utf8(text)) return fail("token: string not UTF-8");
  return std::string(text.begin(), text.end());
}

// Reads in a fixed order: the class id, the property count and its name/value pairs, then the
// binary count and its name/length/octets entries. On the first failure it returns at once and
// drops the partly built holder.
std::expected<DataHolder, SecurityError> decode(std::span<const std::uint8_t> octets) {
  // This cap applies to the whole input, including trailing octets that decode never reads.
  if (octets.size() > kMaxTokenBytes) return fail("token: payload exceeds DoS cap");
  Cursor cursor(octets);
  DataHolder holder;

  auto class_id = cursor.read_string();
  if (!class_id) return std::unexpected(class_id.error());
  holder.class_id = std::move(*class_id);

  auto property_count = cursor.read_u32();
  if (!property_count) return std::unexpected(property_count.error());
  if (*property_count > kMaxProperties) return fail("token: property count exceeds cap");
  // The bound passed is how many minimal entries the remaining octets could still hold; for
  // example, 40 octets left gives 5.
  trellic_foundation::reserve_bounded(holder.properties, *property_count, cursor.remaining() / kMinPropertyBytes);
  for (std::uint32_t i = 0; i < *property_count; ++i) {
    auto name = cursor.read_string();
    if (!name) return std::unexpected(name.error());
    auto value = cursor.read_string();
    if (!value) return std::unexpected(value.error());
    holder.properties.push_back({std::move(*name), std::move(*value)});
  }

  auto binary_count = cursor.read_u32();
  if (!binary_count) return std::unexpected(binary_count.error());
  if (*binary_count > kMaxBinaryProperties) return fail("token: binary_property count exceeds cap");
  trellic_foundation::reserve_bounded(holder.binary_properties, *binary_count, cursor.remaining() / kMinPropertyBytes);
  for (std::uint32_t i = 0; i < *binary_count; ++i) {
    auto name = cursor.read_string();
    if (!name) return std::unexpected(name.error());
    auto length = cursor.read_u32();
    if (!length) return std::unexpected(length.error());
    if (*length > kMaxBinaryValueBytes) return fail("token: binary value exceeds cap");
    // The value is copied out as raw octets, with no NUL and no alignment after it; the next
    // entry's name length aligns past it.
    auto value = cursor.read_octets(*length, "token: truncated binary");
    if (!value) return std::unexpected(value.error());
    holder.binary_properties.push_back({std::move(*name), std::vector<std::uint8_t>(value->begin(), value->end())});
  }
  return holder;
}

}  // namespace trellic_security::token
