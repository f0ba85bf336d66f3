#include "tools/recorder-bridge/src/args.hpp"

#include <algorithm>
#include <utility>

#include "tools/cli-args/src/decimal.hpp"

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

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point that starts at `at` in UTF-8 text, and its length (cut at
// the end of the text).
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = std::min<std::size_t>(lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4,
                                                  text.size() - at);
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return {c, length};
}

// Strips Unicode white space from both ends.
std::string_view trim_whitespace(std::string_view text) {
  while (!text.empty()) {
    const auto [c, length] = decode_at(text, 0);
    if (!is_white_space(c)) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    if (!is_white_space(decode_at(text, start).first)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

// "1500" and "1500ms" are milliseconds, "2s" seconds; the error names the
// unit that was tried.
std::expected<std::chrono::nanoseconds, std::string> parse_duration(std::string_view text) {
  using std::chrono::milliseconds;
  using std::chrono::seconds;
  text = trim_whitespace(text);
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
