#include "command_line.hpp"

#include "signed_decimal.hpp"

namespace trellic_ros2_shim {

ParsedCommandLine parse_command_line(std::span<const std::string> args) {
  ShimArguments parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // The value of an option is the next argument, whatever it looks like.
    const std::string* value = i + 1 < args.size() ? &args[i + 1] : nullptr;
    if (arg == "-V" || arg == "--version") return ShowVersion{};
    if (arg == "-h" || arg == "--help") return ShowHelp{};
    if (arg == "--config") {
      parsed.config_path = value ? std::optional(*value) : std::nullopt;
    } else if (arg == "--domain") {
      // A value that is no 32-bit integer leaves no override, silently.
      const auto domain = value ? parse_i32(*value) : std::unexpected(std::string());
      parsed.domain_override = domain ? std::optional(*domain) : std::nullopt;
    } else if (arg == "--enclave") {
      parsed.enclave = value ? std::optional(*value) : std::nullopt;
    } else if (arg == "--log-level") {
      if (value) parsed.log_level = *value;
    } else if (arg.starts_with('-')) {
      return UnknownArgument{arg};
    } else {
      if (parsed.subcommand) {
        parsed.positional.push_back(arg);
      } else {
        parsed.subcommand = arg;
      }
      continue;
    }
    if (value) ++i;
  }
  return parsed;
}

}  // namespace trellic_ros2_shim
