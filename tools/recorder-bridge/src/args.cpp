#include "args.hpp"

#include "trellic/foundation/white_space_trim.hpp"
#include "trellic/cli-args/decimal.hpp"

namespace trellic_recorder_bridge {

const std::string_view kUsage =
    "trellic-recorder-bridge \u2014 Live-Capture nach .trlcrec\n"
    "\n"
    "USAGE:\n"
    "  trellic-recorder-bridge --out FILE [--domain N] \\\n"
    "    --topic NAME:TYPE [--topic NAME:TYPE ...] \\\n"
    "    [--duration N(ms|s)]\n"
    "\n"
    "OPTIONS:\n"
    "  --out FILE        Output-Pfad fuer .trlcrec\n"
    "  --domain N        DDS-Domain-ID (default 0)\n"
    "  --topic NAME:TYPE Topic + Type \u2014 mehrfach erlaubt\n"
    "  --duration X      Stop nach X (ms-default oder Suffix s)\n"
    "\n";

namespace {

// "1500" and "1500ms" are milliseconds, "2s" seconds; the error names the
// unit that was tried.
std::expected<std::chrono::nanoseconds, std::string> parse_duration(std::string_view text) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  text = trellic_foundation::unicode::trim_white_space(text);
  std::string_view unit = "ms-default: ";
  std::uint64_t nanos_per_unit = 1'000'000;
  if (text.ends_with("ms")) {
    text.remove_suffix(2);
    unit = "ms: ";
  } else if (text.ends_with("s")) {
    text.remove_suffix(1);
    unit = "s: ";
    nanos_per_unit = 1'000'000'000;
  }
  auto count = trellic_cli_args::parse_u64(text);
  if (!count) return std::unexpected(std::string(unit) + count.error());
  // Beyond about 292 years the wait is as good as endless.
  constexpr std::uint64_t kLongest = INT64_MAX;
  const std::uint64_t nanos = *count > kLongest / nanos_per_unit ? kLongest : *count * nanos_per_unit;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(nanos));
}

}  // namespace

std::expected<ParsedCommandLine, std::string> parse_args(std::span<const std::string> args) {
  if (args.empty()) return std::unexpected("--out FILE required");
  Args parsed;
  bool have_out = false;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    const std::string& flag = args[i];
    if (flag == "-h" || flag == "--help" || flag == "help") return HelpRequested{};
    if (flag != "--out" && flag != "--domain" && flag != "--topic" && flag != "--duration") {
      return std::unexpected("unknown flag: " + flag);
    }
    if (i + 1 == args.size()) return std::unexpected("missing value for " + flag);
    const std::string& value = args[i + 1];
    if (flag == "--out") {
      parsed.out = value;
      have_out = true;
    } else if (flag == "--domain") {
      auto domain = trellic_cli_args::parse_u32(value);
      if (!domain) return std::unexpected("domain: " + domain.error());
      parsed.domain = *domain;
    } else if (flag == "--topic") {
      const auto colon = value.find(':');
      if (colon == std::string::npos) return std::unexpected("topic must be NAME:TYPE, got " + value);
      parsed.topics.push_back({value.substr(0, colon), value.substr(colon + 1)});
    } else {
      auto duration = parse_duration(value);
      if (!duration) return std::unexpected(duration.error());
      parsed.duration = *duration;
    }
  }
  if (!have_out) return std::unexpected("--out FILE required");
  if (parsed.topics.empty()) return std::unexpected("at least one --topic NAME:TYPE required");
  return parsed;
}

}  // namespace trellic_recorder_bridge
