// trellic-perf: processor crypto capabilities, AES-GCM throughput and a
// metrics snapshot.

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "trellic/security-crypto/aes_gcm_hw.hpp"
#include "argument_text.hpp"
#include "cmd_aes_gcm.hpp"
#include "cmd_monitor.hpp"

namespace {

// Descriptions start at the 42nd character.
constexpr const char kHelp[] =
    "trellic-perf \u2014 Trellic Performance Tooling\n"
    "\n"
    "USAGE:\n"
    "    trellic-perf <COMMAND> [ARGS]\n"
    "\n"
    "COMMANDS:\n"
    "    hw-info                              CPU-Features + AES-GCM-Backend\n"
    "    aes-gcm [--bytes N] [--block N]      AES-GCM Throughput-Bench\n"
    "            [--suite 128|256]\n"
    "    monitor                              trellic-monitor::Registry-Snapshot\n"
    "                                         als Prometheus-Text (trellic-monitor-1.0 \u00a73)\n"
    "    help                                 Diese Hilfe\n";

void print_help() { std::fputs(kHelp, stdout); }

}  // namespace

int main(int argc, char** argv) {
  // Skips the program name when there is one, so an argc of zero gives an empty list rather than a
  // range that starts past the end. Each char* becomes a string_view.
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Only the first argument is examined here, so "help ignored" still prints the help.
  if (args.empty() || args[0] == "help" || args[0] == "-h" || args[0] == "--help") {
    print_help();
    return 0;
  }
  const std::string_view command = args[0];
  if (command == "hw-info") {
    std::printf("%s\n", trellic_security_crypto::aes_gcm_hw::report().c_str());
    return 0;
  }
  // hw-info and monitor ignore any further arguments. Only aes-gcm receives the rest, without the
  // command itself.
  if (command == "monitor") return trellic_perf::cmd_monitor();
  if (command == "aes-gcm") return trellic_perf::cmd_aes_gcm(std::span(args).subspan(1));
  // The unknown command is escaped with argument_text and reported on stderr. The help follows on
  // stdout, and the exit status is 2, the same status aes-gcm uses for usage errors.
  std::fprintf(stderr, "trellic-perf: unknown command `%s`\n", trellic_perf::argument_text(command).c_str());
  print_help();
  return 2;
}
