#pragma once

// The shim's command line: options may stand before, between or after the
// subcommand and its arguments.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace trellic_ros2_shim {

struct ShimArguments {
  std::optional<std::string> config_path;
  std::optional<std::int32_t> domain_override;  // shown by info only
  std::optional<std::string> enclave;           // accepted, not used
  std::string log_level = "info";               // accepted, not used
  std::optional<std::string> subcommand;
  std::vector<std::string> positional;
};

// -V / --version and -h / --help end the parsing where they stand.
struct ShowVersion {};
struct ShowHelp {};
struct UnknownArgument {
  std::string argument;
};

using ParsedCommandLine = std::variant<ShimArguments, ShowVersion, ShowHelp, UnknownArgument>;

// Parses the arguments after the program name, left to right.
ParsedCommandLine parse_command_line(std::span<const std::string> args);

}  // namespace trellic_ros2_shim
