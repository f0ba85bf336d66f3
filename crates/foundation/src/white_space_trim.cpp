/*
 * Strips White_Space scalars from the front, then from the back, of a UTF-8 view, and returns a
 * narrower view of the same bytes.
 */
#include "trellic/foundation/white_space_trim.hpp"

#include "trellic/foundation/unicode_properties.hpp"
#include "trellic/foundation/utf8.hpp"

namespace trellic_foundation::unicode {

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const auto first = utf8::decode_first(text);
    // An ill-formed byte decodes to U+FFFD, which is not White_Space, so trimming stops there.
    if (!is_white_space(first.value)) break;
    text.remove_prefix(first.length);
  }
  while (!text.empty()) {
    const auto last = utf8::decode_last(text);
    if (!is_white_space(last.value)) break;
    text.remove_suffix(last.length);
  }
  return text;
}

}  // namespace trellic_foundation::unicode
