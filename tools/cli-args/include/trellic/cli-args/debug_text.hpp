#pragma once

#include <string>
#include <string_view>

namespace trellic_cli_args {

// The text in double quotes, with backslash escapes for double quotes,
// backslashes and control characters (\t, \r, \n, \0, else \u{hex}), so a
// path with odd characters reads unambiguously in a message. Expects UTF-8.
std::string debug_quoted(std::string_view text);

}  // namespace trellic_cli_args
