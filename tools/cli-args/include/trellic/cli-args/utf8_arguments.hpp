#pragma once

// The tools take their arguments as UTF-8 text and refuse anything else up
// front, so later messages never have to show raw bytes.

#include <expected>
#include <span>
#include <string>

namespace trellic_cli_args {

// Succeeds when every argument is valid UTF-8; otherwise "argument N is not
// valid UTF-8" for the first one that is not, counting from 1.
std::expected<void, std::string> require_utf8_arguments(std::span<const std::string> args);

}  // namespace trellic_cli_args
