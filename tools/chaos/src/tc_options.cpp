/*
 * Reads the tc-apply flags in flag-value pairs into a TcApplyOptions. Later flags overwrite
 * earlier ones, and an interface is required.
 */
#include "tc_options.hpp"

#include <algorithm>
#include <optional>

#include "probability.hpp"
#include "trellic/cli-args/decimal.hpp"

namespace trellic_chaos {

std::expected<TcApplyOptions, std::string> parse_tc_apply(std::span<const std::string> args) {
  // No arguments at all gives the same message as a missing interface.
  if (args.empty()) return std::unexpected("--interface NAME required");
  TcApplyOptions options;
  std::optional<std::string> interface;
  auto& config = options.config;
  // Each flag is checked against the known set before its value is looked at. An unknown flag is
  // therefore reported even when it is the last word.
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const std::string& flag = args[i];
    static constexpr std::string_view kFlags[] = {"--interface", "--dev",       "--loss",    "--delay",
                                                  "--jitter",    "--duplicate", "--reorder", "--correlation"};
    if (std::find(std::begin(kFlags), std::end(kFlags), flag) == std::end(kFlags)) {
      return std::unexpected("unknown tc-apply flag: " + flag);
    }
    if (i + 1 >= args.size()) return std::unexpected("missing value for " + flag);
    const std::string& value = args[i + 1];
    if (flag == "--interface" || flag == "--dev") {
      // A repeated --interface or --dev keeps the last value.
      interface = value;
    } else if (flag == "--delay" || flag == "--jitter") {
      const auto duration = parse_duration_ms(value);
      if (!duration) return std::unexpected(duration.error());
      (flag == "--delay" ? config.delay : config.jitter) = *duration;
    } else if (flag == "--correlation") {
      const auto correlation = trellic_cli_args::parse_u32(value);
      if (!correlation) return std::unexpected("correlation: " + correlation.error());
      config.correlation = *correlation;
    } else {
      // Stripping the "--" gives the label used in errors. For example, "--reorder -1" fails with
      // "reorder: -1 is not between 0 and 1".
      const auto fraction = parse_probability(flag.substr(2), value);
      if (!fraction) return std::unexpected(fraction.error());
      (flag == "--loss" ? config.loss : flag == "--duplicate" ? config.duplicate : config.reorder) = *fraction;
    }
  }
  // The loss and delay flags alone are not enough; without a name the whole parse fails.
  if (!interface) return std::unexpected("--interface NAME required");
  options.interface = std::move(*interface);
  return options;
}

}  // namespace trellic_chaos
