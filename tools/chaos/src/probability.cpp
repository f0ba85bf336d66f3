/*
 * Turns an option's text into a probability: parse_f64 reads it, then only 0 to 1 passes, every
 * failure prefixed with the option name.
 */
#include "probability.hpp"

#include "trellic/cli-args/decimal.hpp"

namespace trellic_chaos {

std::expected<double, std::string> parse_probability(std::string_view name, std::string_view value) {
  const auto number = trellic_cli_args::parse_f64(value);
  if (!number) return std::unexpected(std::string(name) + ": " + number.error());
  // Written so that NaN fails too.
  if (!(*number >= 0.0 && *number <= 1.0)) {
    return std::unexpected(std::string(name) + ": " + std::string(value) + " is not between 0 and 1");
  }
  return *number;
}

}  // namespace trellic_chaos
