#pragma once

// Texts that C callers hand over as NUL-terminated strings.

#include <cstring>
#include <optional>
#include <string>

#include "trellic/foundation/utf8.hpp"

namespace trellic::c_text {

// A copy of the text up to its NUL, or none when it is not valid UTF-8.
inline std::optional<std::string> utf8_copy(const char* text) {
  std::string copy(text, std::strlen(text));
  if (!trellic_foundation::is_valid_utf8(copy)) return std::nullopt;
  return copy;
}

}  // namespace trellic::c_text
