#pragma once

// The small value codecs that discovery data builds its parameters from:
// octet sequences, CDR strings and string lists. They live in the
// publication data module; participant and subscription data use them too.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "trellic/rtps/wire/wire_error.hpp"

namespace trellic_rtps::publication_data {

// The encoders write little endian and pad their output to a multiple of 4
// octets, so results can be concatenated or used as parameter values as they are.

// Length, the octets, padding.
std::expected<std::vector<std::uint8_t>, WireError> encode_octet_seq_le(std::span<const std::uint8_t> octets);
// The octets after the length, or nothing when the input is shorter than the
// length claims. Octets past the sequence are ignored.
std::optional<std::vector<std::uint8_t>> decode_octet_seq(std::span<const std::uint8_t> bytes, bool little_endian);

// Length + 1, the text, a NUL, padding. The text is not searched for NULs.
std::expected<std::vector<std::uint8_t>, WireError> encode_cdr_string_le(std::string_view text);
// Octets after the string are ignored.
std::expected<std::string, WireError> decode_cdr_string(std::span<const std::uint8_t> bytes, bool little_endian);

// Count, then each name as a padded CDR string.
std::expected<std::vector<std::uint8_t>, WireError> encode_partition_le(std::span<const std::string> names);
// The names, or nothing when any part of the input is unusable.
std::optional<std::vector<std::string>> decode_partition(std::span<const std::uint8_t> bytes, bool little_endian);

}  // namespace trellic_rtps::publication_data
