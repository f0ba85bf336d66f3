#pragma once

// The reader of the shim's YAML configuration: a line-by-line parser of a
// small, indentation-based subset of YAML. It knows only the shim's keys,
// ignores everything else it can parse and stops at the first line it cannot
// parse with a message that names the line.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shim_config.hpp"

namespace trellic_ros2_shim {

// Budgets against hostile files; real configurations stay far below them.
inline constexpr std::size_t kMaxConfigFileBytes = 1 << 20;
inline constexpr std::size_t kMaxConfigLineBytes = 8192;
inline constexpr std::size_t kMaxSectionDepth = 64;
inline constexpr std::size_t kMaxListEntries = 4096;

// Reads and parses the file. Errors, one line each: "read {path}: {reason}"
// (cannot read, too large, not UTF-8), "line {N}: not a key:value: `{t}`",
// "line {N}: bad ros_domain_id: {reason}", and "line {N}: ..." for a line
// beyond one of the budgets above.
std::expected<ShimConfig, std::string> load_config(std::string_view path);

// Parses configuration text that was read from a file (expected to be UTF-8).
std::expected<ShimConfig, std::string> parse_config_text(std::string_view text);

// Key and value around the first colon, each trimmed; nothing without a colon.
std::optional<std::pair<std::string_view, std::string_view>> split_kv(std::string_view line);

}  // namespace trellic_ros2_shim
