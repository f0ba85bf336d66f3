/*
 * Parses the arguments of the replay subcommand into a ReplayOpts in a single left-to-right pass.
 * Flags that take a value consume the following argument. Exactly one argument not starting with
 * "--" becomes the file. The first problem found ends the parse, and its text is returned as the
 * error.
 */
#include "replay_opts.hpp"

#include "trellic/cli-args/decimal.hpp"

namespace trellic_replay {

std::expected<ReplayOpts, std::string> parse_replay_opts(std::span<const std::string> args) {
  ReplayOpts opts;
  bool have_file = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Checked before ++i, so a value flag given last reports that it needs a value instead of
    // reading past the span.
    const bool has_value = i + 1 < args.size();
    if (arg == "--topic") {
      if (!has_value) return std::unexpected("--topic needs value");
      // Each repeated --topic adds one name to the set, and a name given twice is kept once.
      opts.topic_filter.insert(args[++i]);
    } else if (arg == "--time-scale") {
      if (!has_value) return std::unexpected("--time-scale needs value");
      auto scale = trellic_cli_args::parse_f64(args[++i]);
      if (!scale) return std::unexpected("time-scale: " + scale.error());
      // Also refuses nan, which compares false both ways.
      if (!(*scale >= kMinTimeScale && *scale <= kMaxTimeScale)) {
        // Echoes the argument as typed, so "1e-300" shows as written rather than as the parsed
        // double.
        return std::unexpected("time-scale: must be from 0.001 to 1000000, got " + args[i]);
      }
      opts.time_scale = *scale;
    } else if (arg == "--inject") {
      opts.inject = true;
    } else if (arg == "--inject-domain") {
      if (!has_value) return std::unexpected("--inject-domain needs value");
      auto domain = trellic_cli_args::parse_u32(args[++i]);
      if (!domain) return std::unexpected("inject-domain: " + domain.error());
      opts.inject_domain = *domain;
      // Giving a domain also turns injection on, so --inject itself is optional here.
      opts.inject = true;
    } else if (arg.starts_with("--")) {
      return std::unexpected("unknown flag: " + arg);
    } else if (!have_file) {
      opts.file = arg;
      have_file = true;
    } else {
      return std::unexpected("unexpected extra argument: " + arg);
    }
  }
  if (!have_file) return std::unexpected("FILE positional argument required");
  return opts;
}

}  // namespace trellic_replay
