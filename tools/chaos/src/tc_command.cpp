/*
 * Runs the tc-apply and tc-clear subcommands. Each parses its arguments, calls tc::apply or
 * tc::clear, and prints one line. The return value is 0 on success, 1 when tc or the root check
 * fails, and 2 for bad arguments.
 */
#include "tc_command.hpp"

#include <cstdio>
#include <optional>

#include "print.hpp"
#include "tc.hpp"
#include "tc_options.hpp"
#include "usage.hpp"

namespace trellic_chaos {

int run_tc_apply(std::span<const std::string> args) {
  const auto options = parse_tc_apply(args);
  if (!options) return usage_error(options.error());
  if (auto applied = tc::apply(options->interface, options->config); !applied) {
    print_text(stderr, "tc-apply: " + applied.error().message() + "\n");
    return 1;
  }
  print_text(stdout, "tc-apply: netem on " + options->interface + " ok\n");
  return 0;
}

int run_tc_clear(std::span<const std::string> args) {
  std::optional<std::string> interface;
  // The scan is loose: other words are skipped and the last --interface or --dev wins. A trailing
  // flag without a value discards any earlier name, so "--dev eth0 --dev" fails.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--interface" && args[i] != "--dev") continue;
    if (i + 1 < args.size()) {
      interface = args[++i];
    } else {
      interface.reset();
    }
  }
  if (!interface) {
    // Unlike tc-apply, this returns status 2 without printing the usage text.
    std::fputs("tc-clear: --interface NAME required\n", stderr);
    return 2;
  }
  if (auto cleared = tc::clear(*interface); !cleared) {
    print_text(stderr, "tc-clear: " + cleared.error().message() + "\n");
    return 1;
  }
  print_text(stdout, "tc-clear: ok on " + *interface + "\n");
  return 0;
}

}  // namespace trellic_chaos
