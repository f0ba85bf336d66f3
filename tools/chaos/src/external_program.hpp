#pragma once

// Starts the tools that change the host (tc, iptables, ip) by name through the
// search path, with an argument vector and never through a shell, so every
// argument reaches the tool as exactly one word.

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "backend_error.hpp"

namespace trellic_chaos {

// Runs program with args, standard input empty, both outputs captured, and
// waits for it. Returns its standard output when it exited with status 0;
// otherwise a Spawn or Failed error.
std::expected<std::string, BackendError> run_external(std::string_view program, std::span<const std::string> args);

// The back ends' privilege test: the effective user id alone.
bool effective_user_is_root();

}  // namespace trellic_chaos
