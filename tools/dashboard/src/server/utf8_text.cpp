/*
 * Walks the UTF-8 text one decoded sequence at a time, opening a piece at the first non-space
 * sequence and closing it at the next white-space one, so every piece is a view into the caller's
 * text and lives only as long as that text.
 */
#include "server/utf8_text.hpp"

#include "trellic/foundation/unicode_properties.hpp"
#include "trellic/foundation/utf8.hpp"

namespace trellic_dashboard::server {

std::vector<std::string_view> split_unicode_whitespace(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    const auto s = trellic_foundation::utf8::decode_sequence(text.substr(i));
    const bool space = s.well_formed && trellic_foundation::unicode::is_white_space(s.value);
    if (space && start != std::string_view::npos) {
      pieces.push_back(text.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!space && start == std::string_view::npos) {
      start = i;
    }
    i += s.length;
  }
  // A piece still open at the end runs to the last byte, so " a  b" gives "a" and "b", and text
  // with no white space gives one piece.
  if (start != std::string_view::npos) pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace trellic_dashboard::server
