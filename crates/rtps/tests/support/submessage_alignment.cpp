/*
 * Walks the submessages that follow the RTPS header and reports the first break of the alignment
 * rules in the header file, or nothing. Each submessage header is an id octet, a flags octet whose
 * lowest bit selects little endian, and a 16-bit body length.
 */
#include "submessage_alignment.hpp"

#include "trellic/foundation/endian.hpp"
#include "trellic/rtps/wire/submessages.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_rtps::submessage_alignment {

namespace endian = trellic_foundation::endian;

std::optional<std::string> misalignment(std::span<const std::uint8_t> datagram) {
  std::size_t position = wire_types::kRtpsHeaderSize;
  while (position < datagram.size()) {
    if (position % 4 != 0) return "submessage at offset " + std::to_string(position) + " is not 4-aligned";
    if (datagram.size() - position < 4) return "submessage header cut short at offset " + std::to_string(position);
    const std::uint8_t id = datagram[position];
    const bool little = (datagram[position + 1] & 0x01) != 0;
    const std::uint16_t length = endian::load<std::uint16_t>(datagram.data() + position + 2, little);
    const std::size_t body = position + 4;
    if (length == 0) break;  // the body runs to the end of the datagram
    if (body + length > datagram.size()) return "submessage at offset " + std::to_string(position) + " overruns";
    // Body offsets 26 and 28 hold the fragment size and the sample size; a body of 32 octets keeps
    // both inside it.
    if (id == submessages::kIdDataFrag && length >= 32) {
      const auto fragment_size = endian::load<std::uint16_t>(datagram.data() + body + 26, little);
      const auto sample_size = endian::load<std::uint32_t>(datagram.data() + body + 28, little);
      // A sample no larger than one fragment is exempt from the multiple-of-four rule.
      if (sample_size > fragment_size && fragment_size % 4 != 0) {
        return "DATA_FRAG fragment size " + std::to_string(fragment_size) + " is not a multiple of 4";
      }
    }
    position = body + length;
  }
  return std::nullopt;
}

}  // namespace trellic_rtps::submessage_alignment
