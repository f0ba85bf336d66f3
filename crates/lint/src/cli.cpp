/*
 * Parses the arguments of trellic-lint into either a Cli holding the check options or an Answer
 * holding text and an exit status. parse dispatches on the first argument and hands the rest of a
 * check command to parse_check. Help and version go to standard output with status 0, and usage
 * errors go to standard error with status 2. With no arguments at all, the main help goes to
 * standard error with status 2.
 */
#include "cli.hpp"

namespace trellic_lint::cli {
namespace {

constexpr int kUsageStatus = 2;

std::string main_help() {
  return std::string(kProgram) + " " + std::string(kVersion) +
         "\n"
         "Trellic custom lint runner\n"
         "\n"
         "usage: trellic-lint <command> [arguments]\n"
         "\n"
         "commands:\n"
         "  check [ROOT] [--fail-on-warning]  Lint den gesamten Workspace\n"
         "  help [COMMAND]                    show this help, or the help of COMMAND\n"
         "\n"
         "options:\n"
         "  -h, --help                        show this help\n"
         "  -V, --version                     show the version\n";
}

std::string check_help() {
  return "trellic-lint check\n"
         "Lint den gesamten Workspace\n"
         "\n"
         "usage: trellic-lint check [ROOT] [--fail-on-warning]\n"
         "\n"
         "arguments:\n"
         "  ROOT               Workspace-Wurzel (default: aktuelles Verzeichnis nach oben suchen)\n"
         "\n"
         "options:\n"
         "  --fail-on-warning  Auch Warnings lassen den Run mit Exit-1 enden\n"
         "  -h, --help         show this help\n";
}

// Builds "trellic-lint: PROBLEM", a blank line, the usage line and a pointer to --help. It is
// always sent to standard error with status 2.
Answer usage_error(const std::string& problem, std::string_view usage) {
  return {std::string(kProgram) + ": " + problem + "\n\nusage: " + std::string(usage) +
              "\nFor more information, try 'trellic-lint --help'.\n",
          false, kUsageStatus};
}

std::variant<Cli, Answer> parse_check(std::span<const std::string> arguments) {
  constexpr std::string_view kUsage = "trellic-lint check [ROOT] [--fail-on-warning]";
  Cli cli;
  bool options_ended = false;
  // After "--", every argument, even one starting with '-', is taken as ROOT, so "check -- -x"
  // sets the root to "-x". A lone "-" is shorter than 2 characters, so it also becomes ROOT. A
  // second positional argument is an error.
  for (const auto& argument : arguments) {
    if (!options_ended && argument == "--") {
      options_ended = true;
    } else if (!options_ended && argument == "--fail-on-warning") {
      cli.command.fail_on_warning = true;
    } else if (!options_ended && (argument == "-h" || argument == "--help")) {
      // Arguments are handled in order, so "check --help --bogus" prints help, while "check
      // --bogus --help" reports the unknown option.
      return Answer{check_help(), true, 0};
    } else if (!options_ended && argument.size() > 1 && argument.starts_with('-')) {
      return usage_error("unknown option '" + argument + "'", kUsage);
    } else if (!cli.command.root) {
      cli.command.root = std::filesystem::path(argument);
    } else {
      return usage_error("unexpected argument '" + argument + "'", kUsage);
    }
  }
  return cli;
}

}  // namespace

std::variant<Cli, Answer> parse(std::span<const std::string> arguments) {
  constexpr std::string_view kUsage = "trellic-lint <command> [arguments]";
  if (arguments.empty()) return Answer{main_help(), false, kUsageStatus};
  const std::string& first = arguments.front();
  if (first == "-h" || first == "--help") return Answer{main_help(), true, 0};
  if (first == "-V" || first == "--version") {
    return Answer{std::string(kProgram) + " " + std::string(kVersion) + "\n", true, 0};
  }
  // subspan(1) drops the word "check" itself.
  if (first == "check") return parse_check(arguments.subspan(1));
  if (first == "help") {
    // Only "help", "help check" and "help help" are answered; any other form names arguments[1] as
    // the unknown command.
    if (arguments.size() == 1) return Answer{main_help(), true, 0};
    if (arguments.size() == 2 && arguments[1] == "check") return Answer{check_help(), true, 0};
    if (arguments.size() == 2 && arguments[1] == "help") return Answer{main_help(), true, 0};
    return usage_error("unknown command '" + arguments[1] + "'", kUsage);
  }
  // A first argument with a leading dash is reported as an unknown option; anything else is an
  // unknown command.
  if (first.starts_with('-')) return usage_error("unknown option '" + first + "'", kUsage);
  return usage_error("unknown command '" + first + "'", kUsage);
}

}  // namespace trellic_lint::cli
