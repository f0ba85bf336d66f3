/*
 * Locates the TypeLookup record inside a serialized payload.
 */
#include "type_lookup/payload.hpp"

namespace trellic_discovery::type_lookup {

std::span<const std::uint8_t> record_bytes(std::span<const std::uint8_t> serialized_payload) {
  // Only the first two octets are compared. A payload shorter than four octets is returned whole.
  if (serialized_payload.size() >= kReplyEncapsulation.size() && serialized_payload[0] == 0x00 &&
      serialized_payload[1] == 0x01) {
    return serialized_payload.subspan(kReplyEncapsulation.size());
  }
  return serialized_payload;
}

}  // namespace trellic_discovery::type_lookup
