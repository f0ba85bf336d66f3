#include "crates/rmw-trellic-shim/src/text_layout.hpp"

#include "crates/foundation/src/unicode_properties.hpp"
#include "crates/foundation/src/utf8.hpp"

namespace trellic_ros2_shim {

using trellic_foundation::unicode::is_white_space;
namespace utf8 = trellic_foundation::utf8;

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const auto first = utf8::decode_first(text);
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

std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

std::string pad_right(std::string_view text, std::size_t width) {
  std::string padded(text);
  const std::size_t length = count_scalars(text);
  if (length < width) padded.append(width - length, ' ');
  return padded;
}

}  // namespace trellic_ros2_shim
