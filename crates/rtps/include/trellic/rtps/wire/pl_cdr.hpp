#pragma once

// The PL_CDR payload of discovery data: a 4-octet encapsulation header, then a
// parameter list. Written little endian; big-endian lists are read too.

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "trellic/rtps/wire/parameter_list.hpp"
#include "trellic/rtps/wire/wire_error.hpp"

namespace trellic_rtps::pl_cdr {

struct DecodedList {
  parameter_list::ParameterList list;
  bool little_endian = true;
};

// 00 03 00 00, then the list with its sentinel.
std::expected<std::vector<std::uint8_t>, WireError> encode_le(const parameter_list::ParameterList& list);

// Accepts 00 03 (little endian) and 00 02 (big endian); the options octets are
// ignored. Parameter-list errors pass through unchanged.
std::expected<DecodedList, WireError> decode(std::span<const std::uint8_t> bytes);

}  // namespace trellic_rtps::pl_cdr
