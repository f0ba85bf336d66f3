#pragma once

// Text for people from bytes that may not be UTF-8: paths and the output of
// other programs.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace trellic_lint {

// `bytes` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A path's display form: its bytes, lossily decoded.
std::string display_path(const std::filesystem::path& path);

// The offset of the first byte that does not start a valid UTF-8 sequence,
// or nothing when all of `bytes` is valid.
std::optional<std::size_t> first_invalid_utf8(std::string_view bytes);

struct CodePoint {
  std::uint32_t value;
  std::size_t length;  // in bytes
};

// The code point that starts at byte `at` of UTF-8 text. A byte that starts
// no valid sequence counts as a code point of its own, one byte long.
CodePoint code_point_at(std::string_view text, std::size_t at);

// "invalid utf-8 sequence starting at byte N" for text that is not UTF-8.
std::string utf8_error_text(std::size_t offset);

}  // namespace trellic_lint

namespace trellic_lint {

// A system error number as people read it: "No such file or directory (os error 2)".
std::string system_error(int code);

}  // namespace trellic_lint
