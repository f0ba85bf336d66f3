#pragma once

// Probability options (--loss, --duplicate, --reorder): a decimal number from
// 0 to 1. A value outside that range, NaN included, is refused rather than
// clamped, so a typo never turns into "always" or "never".

#include <expected>
#include <string>
#include <string_view>

namespace trellic_chaos {

// The value, or the usage message: the option name without dashes, ": ",
// and the reason ("loss: invalid float literal", "loss: 1.5 is not between 0 and 1").
std::expected<double, std::string> parse_probability(std::string_view name, std::string_view value);

}  // namespace trellic_chaos
