/*
 * Pads UTF-8 text to a column width counted in scalar values rather than bytes, and leaves longer
 * text whole.
 */
#include "text_layout.hpp"

namespace trellic_ros2_shim {

std::size_t count_scalars(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    // Skips continuation bytes of the form 10xxxxxx, so a two-byte é counts once.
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
