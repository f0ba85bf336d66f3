#pragma once

#include <string_view>

namespace trellic_foundation {

// Stops the program on a programming error (for example a built-in
// configuration value that can never be valid). Prints the text and aborts;
// never compiled out.
[[noreturn]] void fatal(std::string_view message);

}  // namespace trellic_foundation
