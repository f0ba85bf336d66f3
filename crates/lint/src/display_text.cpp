/*
 * Turns paths and byte offsets into readable text and system error numbers into messages.
 */
#include "display_text.hpp"

#include <cstring>

#include "trellic/foundation/utf8.hpp"

namespace trellic_lint {

std::string display_path(const std::filesystem::path& path) {
  // With kEachByte every invalid byte shows as its own U+FFFD, so the number of replacements
  // equals the number of bad bytes.
  return trellic_foundation::to_utf8_lossy(path.native(), trellic_foundation::LossyReplacement::kEachByte);
}

std::string utf8_error_text(std::size_t offset) {
  return "invalid utf-8 sequence starting at byte " + std::to_string(offset);
}

}  // namespace trellic_lint

namespace trellic_lint {

std::string system_error(int code) {
  // strerror supplies the text, and the number follows in parentheses.
  return std::strerror(code) + std::string(" (os error ") + std::to_string(code) + ")";
}

}  // namespace trellic_lint
