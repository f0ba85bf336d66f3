/*
 * Decodes the body of a header extension whose layout is set by its flags octet. Each set bit adds
 * a fixed-size field in a fixed order: message length, timestamp, a 4-octet extension, an 8-octet
 * extension, a checksum of 4, 8 or 16 octets, then an optional parameter list. The lambda take
 * moves one cursor through the body, so fields are read strictly in that order, and a shortfall
 * becomes a truncation error that names the needed size and the offset.
 */
#include "trellic/rtps/wire/header_extension.hpp"

#include <algorithm>

#include "trellic/foundation/endian.hpp"

namespace trellic_rtps::header_extension {

namespace endian = trellic_foundation::endian;

namespace {

// Copies N octets as they are, with no byte swapping; callers pass a pointer from take, which has
// already checked that N octets remain.
template <std::size_t N>
std::array<std::uint8_t, N> raw_octets(const std::uint8_t* at) {
  std::array<std::uint8_t, N> out;
  std::copy(at, at + N, out.begin());
  return out;
}

}  // namespace

std::expected<HeaderExtension, WireError> HeaderExtension::decode_body(std::span<const std::uint8_t> body,
                                                                     std::uint8_t flags) {
  if (body.size() > MAX_HE_LENGTH) return std::unexpected(WireError::malformed("HE body exceeds MAX_HE_LENGTH"));
  HeaderExtension he;
  // Bit 0 sets the byte order for every multi-octet field, including the parameter list.
  he.little_endian = (flags & 0x01) != 0;
  const bool little = he.little_endian;
  std::size_t at = 0;
  // Claims the next `size` octets or reports where they ran out.
  auto take = [&](std::size_t size) -> std::expected<const std::uint8_t*, WireError> {
    // at never exceeds body.size(), so this subtraction cannot wrap.
    if (body.size() - at < size) return std::unexpected(WireError::truncated(size, at));
    const auto* field = body.data() + at;
    at += size;
    return field;
  };

  if (flags & 0x02) {
    auto field = take(4);
    if (!field) return std::unexpected(field.error());
    he.message_length = endian::load<std::uint32_t>(*field, little);
  }
  if (flags & 0x04) {
    auto field = take(8);
    if (!field) return std::unexpected(field.error());
    he.timestamp = wire_types::Time{endian::load<std::int32_t>(*field, little),
                                    endian::load<std::uint32_t>(*field + 4, little)};
  }
  if (flags & 0x08) {
    auto field = take(4);
    if (!field) return std::unexpected(field.error());
    he.extension_4 = raw_octets<4>(*field);
  }
  if (flags & 0x10) {
    auto field = take(8);
    if (!field) return std::unexpected(field.error());
    he.extension_8 = raw_octets<8>(*field);
  }
  // Bits 5 and 6 give the checksum kind: 0 none, 1 four octets, 2 eight, 3 sixteen kept raw.
  // Example: flags 0x27 sets bits 0, 1, 2 and 5, so the length is at 0–3, the timestamp at 4–11
  // and the checksum at 12–15, and the body must be exactly 16 octets.
  switch ((flags >> 5) & 3) {
    case 1: {
      auto field = take(4);
      if (!field) return std::unexpected(field.error());
      he.checksum = Crc32{endian::load<std::uint32_t>(*field, little)};
      break;
    }
    case 2: {
      auto field = take(8);
      if (!field) return std::unexpected(field.error());
      he.checksum = Crc64{endian::load<std::uint64_t>(*field, little)};
      break;
    }
    case 3: {
      auto field = take(16);
      if (!field) return std::unexpected(field.error());
      he.checksum = Md5{raw_octets<16>(*field)};
      break;
    }
    default:
      break;
  }
  if (flags & 0x80) {
    // Octets after the sentinel are ignored.
    auto list = parameter_list::ParameterList::from_bytes(body.subspan(at), little);
    if (!list) return std::unexpected(list.error());
    he.parameters = std::move(list->first);
  } else if (at != body.size()) {
    // Without bit 7, the flagged fields must account for every octet of the body.
    return std::unexpected(WireError::malformed("HE trailing bytes without P-flag"));
  }
  return he;
}

}  // namespace trellic_rtps::header_extension
