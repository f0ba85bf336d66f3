#include "partition_command.hpp"

#include <cstdio>
#include <optional>

#include "trellic/foundation/white_space_trim.hpp"
#include "duration.hpp"
#include "partition.hpp"
#include "print.hpp"
#include "stop_signals.hpp"

namespace trellic_chaos {

namespace {

constexpr const char kGroupsRequired[] = "partition: --group-a IP,IP --group-b IP,IP required\n";

// Split at every ",", each piece trimmed of blanks and kept even when empty.
std::vector<std::string> group_entries(std::string_view value) {
  std::vector<std::string> entries;
  for (std::size_t start = 0;;) {
    const auto comma = value.find(',', start);
    entries.emplace_back(trellic_foundation::unicode::trim_white_space(value.substr(start, comma - start)));
    if (comma == std::string_view::npos) return entries;
    start = comma + 1;
  }
}

int report_clear_failure(const partition::PartitionError& error) {
  print_text(stderr, "partition clear: " + error.message() + "\n");
  return 1;
}

// Holds the partition for duration, then removes it; SIGINT or SIGTERM ends
// the wait early, and the rules still go before the process ends.
int hold_then_clear(Duration duration, StopSignals& stop) {
  const Instant start = Clock::now();
  const int signal_number = stop.sleep_for(duration);
  if (auto cleared = partition::clear(); !cleared) return report_clear_failure(cleared.error());
  const Duration held = signal_number != 0 ? duration_between(start, Clock::now()) : duration;
  std::printf("partition: cleared after %llu s\n", static_cast<unsigned long long>(held.seconds));
  return signal_number != 0 ? interrupted_status(signal_number) : 0;
}

}  // namespace

int run_partition(std::span<const std::string> args) {
  if (args.empty()) {
    std::fputs(kGroupsRequired, stderr);
    return 2;
  }
  partition::PartitionConfig config;
  std::optional<Duration> duration;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const std::string& flag = args[i];
    if (flag != "--group-a" && flag != "--group-b" && flag != "--duration") {
      print_text(stderr, "unknown partition flag: " + flag + "\n");
      return 2;
    }
    // A duration that is missing or does not parse is refused: taken as no
    // duration, it would leave the partition up until someone clears it.
    if (i + 1 >= args.size()) {
      if (flag != "--duration") continue;
      print_text(stderr, "partition: missing value for --duration\n");
      return 2;
    }
    const std::string& value = args[i + 1];
    if (flag == "--duration") {
      const auto parsed = parse_duration_ms(value);
      if (!parsed) {
        print_text(stderr, "partition: --duration: " + parsed.error() + "\n");
        return 2;
      }
      duration = *parsed;
    } else {
      (flag == "--group-a" ? config.group_a : config.group_b) = group_entries(value);
    }
  }
  if (config.group_a.empty() || config.group_b.empty()) {
    std::fputs(kGroupsRequired, stderr);
    return 2;
  }
  // A timed partition must not outlive an interrupt, even one during apply.
  std::optional<StopSignals> stop;
  if (duration) stop.emplace();
  if (auto applied = partition::apply(config); !applied) {
    print_text(stderr, "partition apply: " + applied.error().message() + "\n");
    return 1;
  }
  std::printf("partition: A(%zu) vs B(%zu) up\n", config.group_a.size(), config.group_b.size());
  if (!duration) {
    std::fputs("partition: applied (no --duration \u2192 manuell mit partition-clear loeschen)\n", stdout);
    return 0;
  }
  std::fflush(stdout);
  return hold_then_clear(*duration, *stop);
}

int run_partition_clear() {
  if (auto cleared = partition::clear(); !cleared) {
    print_text(stderr, "partition-clear: " + cleared.error().message() + "\n");
    return 1;
  }
  std::fputs("partition-clear: ok\n", stdout);
  return 0;
}

}  // namespace trellic_chaos
