#pragma once

// Writing and reading single parameter values of discovery data. Writers
// produce little endian; readers take the first parameter with an id and
// return nothing for a value that is absent or unusable, so that the caller
// can fall back to its default.

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "trellic/rtps/wire/duration.hpp"
#include "trellic/rtps/wire/parameter_list.hpp"
#include "trellic/rtps/wire/wire_error.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_rtps::parameter_values {

using parameter_list::ParameterList;
using wire_types::Guid;

void push_u32s(ParameterList& list, std::uint16_t pid, std::span<const std::uint32_t> values);
void push_u32s(ParameterList& list, std::uint16_t pid, std::initializer_list<std::uint32_t> values);
void push_duration(ParameterList& list, std::uint16_t pid, duration::Duration duration);
void push_guid(ParameterList& list, std::uint16_t pid, const Guid& guid);
std::expected<void, WireError> push_string(ParameterList& list, std::uint16_t pid, std::string_view text);
std::expected<void, WireError> push_string_list(ParameterList& list, std::uint16_t pid,
                                                std::span<const std::string> texts);
std::expected<void, WireError> push_octet_seq(ParameterList& list, std::uint16_t pid,
                                              std::span<const std::uint8_t> octets);

// The value of the first parameter with the id, when it holds at least (or
// exactly) so many octets.
const std::vector<std::uint8_t>* value_at_least(const ParameterList& list, std::uint16_t pid, std::size_t size);
const std::vector<std::uint8_t>* value_exactly(const ParameterList& list, std::uint16_t pid, std::size_t size);
// The index-th 32-bit word of a value the caller has checked to be long enough.
std::uint32_t u32_at(const std::vector<std::uint8_t>& value, std::size_t index, bool little_endian);

std::optional<Guid> decode_exact_guid(const ParameterList& list, std::uint16_t pid);
// The value as it stands, padding included.
std::optional<std::vector<std::uint8_t>> whole_value(const ParameterList& list, std::uint16_t pid);
std::optional<std::string> decode_optional_string(const ParameterList& list, std::uint16_t pid, bool little_endian);
std::optional<std::vector<std::string>> decode_string_list(const ParameterList& list, std::uint16_t pid,
                                                           bool little_endian);
std::vector<std::uint8_t> decode_octet_seq_or_empty(const ParameterList& list, std::uint16_t pid, bool little_endian);
// A locator of exactly 24 octets, of a kind this system accepts, read from
// little-endian lists only.
std::optional<wire_types::Locator> decode_locator(const ParameterList& list, std::uint16_t pid, bool little_endian);
// The same for every parameter with one of the ids, in wire order: unusable
// values are passed over, and those past the first max usable ones too.
std::vector<wire_types::Locator> decode_every_locator(const ParameterList& list,
                                                      std::initializer_list<std::uint16_t> pids, bool little_endian,
                                                      std::size_t max);

}  // namespace trellic_rtps::parameter_values
