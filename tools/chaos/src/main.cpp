// trellic-chaos: injects network faults. A lossy, duplicating, reordering
// and delaying UDP proxy, netem impairments of an interface, iptables
// partitions between host groups, and interface flapping.

#include <span>
#include <string>
#include <vector>

#include "flap_command.hpp"
#include "partition_command.hpp"
#include "print.hpp"
#include "proxy_command.hpp"
#include "tc_command.hpp"
#include "usage.hpp"
#include "trellic/cli-args/utf8_arguments.hpp"

namespace trellic_chaos {

// Reads the subcommand and hands the rest of the arguments to it; returns
// the exit status.
int main(const std::vector<std::string>& all) {
  if (auto utf8 = trellic_cli_args::require_utf8_arguments(all); !utf8) return usage_error(utf8.error());
  if (all.empty() || all[0] == "-h" || all[0] == "--help" || all[0] == "help") {
    print_text(stdout, kUsage);
    return 0;
  }
  const std::string& command = all[0];
  const std::span<const std::string> args = std::span(all).subspan(1);
  if (command == "proxy") {
    const auto options = parse_proxy_options(args);
    if (!options) return usage_error(options.error());
    return run_proxy(*options);
  }
  if (command == "tc-apply") return run_tc_apply(args);
  if (command == "tc-clear") return run_tc_clear(args);
  if (command == "partition") return run_partition(args);
  if (command == "partition-clear") return run_partition_clear();
  if (command == "endpoint-flap") return run_flap(args);
  print_text(stderr, "unknown subcommand: " + command + "\n");
  print_text(stdout, kUsage);
  return 2;
}

}  // namespace trellic_chaos

int main(int argc, char** argv) {
  return trellic_chaos::main(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
