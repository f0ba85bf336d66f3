#pragma once

// The dashboard's command line. Bad arguments are reported and skipped: the
// dashboard starts with whatever was valid.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "trellic/monitor/socket_address.hpp"

namespace trellic_dashboard {

struct Settings {
  trellic_monitor::socket_address::SocketAddress bind;  // 127.0.0.1:8089 unless given
  std::optional<trellic_monitor::socket_address::SocketAddress> prometheus;
  bool demo = false;
};

struct CommandLine {
  Settings settings;
  bool show_usage = false;            // -h, --help or help: usage, then status 0
  std::vector<std::string> messages;  // for standard error, each with its line feed
};

extern const std::string_view kUsage;

// Reads the arguments after the program name, left to right.
CommandLine read_command_line(std::span<const std::string> args);

}  // namespace trellic_dashboard
