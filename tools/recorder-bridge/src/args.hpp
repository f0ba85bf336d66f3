#pragma once

// The command line of trellic-recorder-bridge: its options, usage text and
// usage errors.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "trellic/recorder/session.hpp"

namespace trellic_recorder_bridge {

extern const std::string_view kUsage;

struct Args {
  std::string out;
  std::uint32_t domain = 0;
  std::vector<trellic_recorder::session::TopicKey> topics;  // command-line order, duplicates kept
  std::optional<std::chrono::nanoseconds> duration;         // none: until SIGINT

  friend bool operator==(const Args&, const Args&) = default;
};

// -h, --help or help at a flag position.
struct HelpRequested {
  friend bool operator==(const HelpRequested&, const HelpRequested&) = default;
};

using ParsedCommandLine = std::variant<Args, HelpRequested>;

// Parses the arguments after the program name, read as flag-value pairs; the
// error is the usage error's message.
std::expected<ParsedCommandLine, std::string> parse_args(std::span<const std::string> args);

}  // namespace trellic_recorder_bridge
