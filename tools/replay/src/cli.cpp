/*
 * Turns the program's arguments into one subcommand run and its exit status. Arguments are checked
 * as UTF-8 first, then the first one picks help, inspect, dump or replay, and any usage problem
 * prints the usage text to standard output. Each subcommand writes through one Output on standard
 * output, and finish closes it afterwards, so a failed write also fails the run.
 */
#include "cli.hpp"

#include <unistd.h>

#include <cstdio>

#include "trellic/cli-args/utf8_arguments.hpp"
#include "commands.hpp"

namespace trellic_replay {

const std::string_view kUsage =
    "trellic-replay \u2014 inspect/replay-CLI fuer .trlcrec-Files\n"
    "\n"
    "USAGE:\n"
    "  trellic-replay inspect FILE\n"
    "  trellic-replay dump FILE\n"
    "  trellic-replay replay FILE [--time-scale F] [--topic NAME]...\n"
    "                         [--inject [--inject-domain N]]\n"
    "\n"
    "OPTIONS:\n"
    "  --time-scale F      1.0 = wallclock; 60.0 = 1h Trace in 1min, etc.\n"
    "  --topic NAME        Filter \u2014 nur Frames dieses ROS-/DDS-Topic-Namens.\n"
    "                      Mehrfach erlaubt; leere Liste = alle Topics.\n"
    "  --inject            Re-Injection in eine Live-Domain.\n"
    "                      Cached pro Topic einen Trellic-Writer und\n"
    "                      publisht den Sample-Strom byte-identisch.\n"
    "  --inject-domain N   DCPS-Domain-ID fuer Inject (default 0).\n"
    "\n";

namespace {

constexpr int kSuccess = 0;
constexpr int kFailure = 1;
constexpr int kUsageError = 2;

void print_error(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
}

// Prints the usage text and ends with the given status.
int usage(Output& out, int status) {
  out << kUsage;
  out.flush();
  return status;
}

// The status of a finished subcommand; a failure to write the listing fails
// the command as well, and is reported beside the command's own error.
int finish(CommandResult result, Output& out) {
  // Finished even when the command failed, so what was already listed is still flushed; if both
  // fail, two error lines are printed and the status is 1.
  auto written = out.finish();
  if (!result) print_error("error: " + result.error());
  if (!written) print_error("error: " + written.error());
  return result && written ? kSuccess : kFailure;
}

}  // namespace

int run(std::span<const std::string> args, WriterRuntime& inject_runtime) {
  Output out(STDOUT_FILENO);
  // Checked before the subcommand is read, so a bad argument anywhere is a usage error.
  if (auto text = trellic_cli_args::require_utf8_arguments(args); !text) {
    print_error("error: " + text.error());
    return usage(out, kUsageError);
  }
  if (args.empty() || args[0] == "-h" || args[0] == "--help" || args[0] == "help") return usage(out, kSuccess);

  const std::string& command = args[0];
  if (command == "inspect" || command == "dump") {
    // A missing FILE is a usage error (2), not a failed operation (1).
    if (args.size() < 2) return usage(out, kUsageError);
    return finish(command == "inspect" ? cmd_inspect(args[1], out) : cmd_dump(args[1], out), out);
  }
  if (command == "replay") {
    auto opts = parse_replay_opts(args.subspan(1));
    // The parse error goes to standard error ahead of the usage text, which goes to standard
    // output.
    if (!opts) {
      print_error("error: " + opts.error());
      return usage(out, kUsageError);
    }
    return finish(cmd_replay(*opts, out, inject_runtime), out);
  }
  print_error("unknown subcommand: " + command);
  return usage(out, kUsageError);
}

}  // namespace trellic_replay
