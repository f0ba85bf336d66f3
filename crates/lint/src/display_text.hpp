#pragma once

// Text for people from bytes that may not be UTF-8: paths and the output of
// other programs.

#include <cstddef>
#include <filesystem>
#include <string>

namespace trellic_lint {

// A path's display form: its bytes, each one that starts no valid UTF-8
// sequence replaced by U+FFFD.
std::string display_path(const std::filesystem::path& path);

// "invalid utf-8 sequence starting at byte N" for text that is not UTF-8.
std::string utf8_error_text(std::size_t offset);

}  // namespace trellic_lint

namespace trellic_lint {

// A system error number as people read it: "No such file or directory (os error 2)".
std::string system_error(int code);

}  // namespace trellic_lint
