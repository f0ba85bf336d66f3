#pragma once

// The command line of trellic-lint: one subcommand, "check", with an
// optional workspace root and --fail-on-warning, plus help and version.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace trellic_lint {

struct Cli {
  struct Check {
    std::optional<std::filesystem::path> root;
    bool fail_on_warning = false;
  };
  Check command;  // the only subcommand
};

namespace cli {

inline constexpr std::string_view kProgram = "trellic-lint";
inline constexpr std::string_view kVersion = "1.0.0-rc.1";

// Text the parser answers with instead of a command: help, the version, or
// a usage error. It goes to standard output when `to_stdout`, else to
// standard error, and the program ends with `status`.
struct Answer {
  std::string text;
  bool to_stdout = true;
  int status = 0;
};

// Parses the arguments after the program name.
std::variant<Cli, Answer> parse(std::span<const std::string> arguments);

}  // namespace cli
}  // namespace trellic_lint
