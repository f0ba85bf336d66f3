/*
 * Wraps a parameter list in a four-octet encapsulation header. Encoding always writes the
 * little-endian identifier, and decoding picks the byte order from the first two octets.
 */
#include "trellic/rtps/wire/pl_cdr.hpp"

namespace trellic_rtps::pl_cdr {

std::expected<std::vector<std::uint8_t>, WireError> encode_le(const parameter_list::ParameterList& list) {
  auto body = list.to_bytes(true);
  if (!body) return std::unexpected(body.error());
  std::vector<std::uint8_t> out;
  out.reserve(4 + body->size());
  out.insert(out.end(), {0x00, 0x03, 0x00, 0x00});
  out.insert(out.end(), body->begin(), body->end());
  return out;
}

std::expected<DecodedList, WireError> decode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return std::unexpected(WireError::truncated(4, 0));
  bool little_endian;
  // Octets 2 and 3 are not examined, and anything after the sentinel is dropped along with the
  // consumed count.
  if (bytes[0] == 0x00 && bytes[1] == 0x03) {
    little_endian = true;
  } else if (bytes[0] == 0x00 && bytes[1] == 0x02) {
    little_endian = false;
  } else {
    return std::unexpected(WireError::unsupported_encapsulation({bytes[0], bytes[1]}));
  }
  auto parsed = parameter_list::ParameterList::from_bytes(bytes.subspan(4), little_endian);
  if (!parsed) return std::unexpected(parsed.error());
  return DecodedList{std::move(parsed->first), little_endian};
}

}  // namespace trellic_rtps::pl_cdr
