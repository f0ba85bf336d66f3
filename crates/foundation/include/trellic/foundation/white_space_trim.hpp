#pragma once

// Trimming of UTF-8 text by the Unicode property White_Space.

#include <string_view>

namespace trellic_foundation::unicode {

// The text without the White_Space characters at both ends. Ill-formed bytes
// are never white space, so an overlong or cut form of a blank stays.
std::string_view trim_white_space(std::string_view text);

}  // namespace trellic_foundation::unicode
