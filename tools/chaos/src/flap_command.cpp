/*
 * Parses the endpoint-flap arguments into a flap configuration, prints it, runs the flap under a
 * stop-signal holder and prints the counts. Usage errors return 2, a back-end error returns 1, and
 * an interrupt returns interrupted_status of the signal.
 */
#include "flap_command.hpp"

#include <cstdio>
#include <optional>

#include "endpoint_flap.hpp"
#include "print.hpp"

namespace trellic_chaos {

namespace {

constexpr const char kInterfaceRequired[] = "endpoint-flap: --interface NAME required\n";

}  // namespace

int run_flap(std::span<const std::string> args) {
  if (args.empty()) {
    std::fputs(kInterfaceRequired, stderr);
    return 2;
  }
  endpoint_flap::FlapConfig config;
  std::optional<std::string> interface;
  // Each branch advances i by one for a bare flag or by two for a flag with its value.
  for (std::size_t i = 0; i < args.size();) {
    const std::string& flag = args[i];
    const bool has_value = i + 1 < args.size();
    if (flag == "--interface" || flag == "--dev") {
      // --interface without a value clears any earlier interface, so the check after the loop
      // reports it as required.
      interface = has_value ? std::optional(args[i + 1]) : std::nullopt;
      i += 2;
    } else if (flag == "--interval" || flag == "--total") {
      // Refused rather than ignored: the default would run a flap nobody asked for.
      if (!has_value) {
        print_text(stderr, "endpoint-flap: missing value for " + flag + "\n");
        return 2;
      }
      const auto parsed = parse_duration_ms(args[i + 1]);
      if (!parsed) {
        print_text(stderr, "endpoint-flap: " + flag + ": " + parsed.error() + "\n");
        return 2;
      }
      (flag == "--interval" ? config.interval : config.total) = *parsed;
      i += 2;
    } else if (flag == "--start-down") {
      config.start_down = true;
      i += 1;
    } else {
      print_text(stderr, "unknown endpoint-flap flag: " + flag + "\n");
      return 2;
    }
  }
  if (!interface) {
    std::fputs(kInterfaceRequired, stderr);
    return 2;
  }
  config.interface = std::move(*interface);
  print_text(stdout, "endpoint-flap: dev=" + config.interface + " interval=" + format_duration(config.interval) +
                         " total=" + format_duration(config.total) + "\n");
  // Flushed before the run, so the settings line is visible while the flap is sleeping, even when
  // stdout is a pipe.
  std::fflush(stdout);
  StopSignals stop;  // an interrupt still leaves the link up
  const auto stats = endpoint_flap::run(config, stop);
  if (!stats) {
    print_text(stderr, "endpoint-flap: " + stats.error().message() + "\n");
    return 1;
  }
  std::printf("endpoint-flap: stats up=%llu down=%llu total=%s\n", static_cast<unsigned long long>(stats->up),
              static_cast<unsigned long long>(stats->down), format_duration(stats->elapsed).c_str());
  // A run ended by a signal still prints its stats before returning the interrupt status.
  return stats->interrupted_by != 0 ? interrupted_status(stats->interrupted_by) : 0;
}

}  // namespace trellic_chaos
