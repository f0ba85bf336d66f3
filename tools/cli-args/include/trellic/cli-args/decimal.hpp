#pragma once

// Strict decimal parsing of command-line values. The error is the reason
// text that the usage errors print after the option's name.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace trellic_cli_args {

// An optional "+", then digits only. Reasons: "cannot parse integer from
// empty string", "invalid digit found in string", "number too large to fit in
// target type", for the first problem from the left.
std::expected<std::uint32_t, std::string> parse_u32(std::string_view text);
std::expected<std::uint64_t, std::string> parse_u64(std::string_view text);

// An optional sign, then digits with an optional fraction and exponent, or
// inf, infinity or nan in any letter case. Reasons: "cannot parse float from
// empty string", "invalid float literal". Out-of-range values round to
// infinity or zero.
std::expected<double, std::string> parse_f64(std::string_view text);

}  // namespace trellic_cli_args
