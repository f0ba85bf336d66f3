#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trellic_dashboard::server {

// The bytes as UTF-8 text, each maximal invalid sequence replaced by U+FFFD.
std::string to_utf8_lossy(std::string_view bytes);

// Whether the code point is Unicode white space (the White_Space property).
bool is_unicode_whitespace(char32_t code_point);

// Splits UTF-8 text at runs of Unicode white space, dropping leading and
// trailing white space.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

}  // namespace trellic_dashboard::server
