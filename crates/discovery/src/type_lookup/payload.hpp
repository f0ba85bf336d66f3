#pragma once

// Where a TypeLookup record sits inside a DATA's serialized payload.

#include <array>
#include <cstdint>
#include <span>

namespace trellic_discovery::type_lookup {

// The encapsulation header in front of every reply this participant sends
// (CDR, little endian, no options).
inline constexpr std::array<std::uint8_t, 4> kReplyEncapsulation{0x00, 0x01, 0x00, 0x00};

// The record octets of a serialized payload: what follows the 4-octet
// encapsulation header when the payload starts with 00 01, else the whole
// payload. The record is read little endian from its first octet.
std::span<const std::uint8_t> record_bytes(std::span<const std::uint8_t> serialized_payload);

}  // namespace trellic_discovery::type_lookup
