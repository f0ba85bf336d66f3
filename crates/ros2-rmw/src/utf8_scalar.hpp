#pragma once

// Decoding of single Unicode scalar values at either end of a UTF-8 text.
// Callers hand in text that was checked to be UTF-8; an ill-formed sequence
// still decodes, as U+FFFD spanning one byte, so no input can read past the
// text.

#include <cstddef>
#include <string>
#include <string_view>

namespace trellic_ros2_rmw::utf8 {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

struct DecodedScalar {
  char32_t value = 0;
  std::size_t length = 0;  // bytes the scalar occupies in the text
};

// The first scalar of a non-empty text.
DecodedScalar decode_first(std::string_view text);

// The last scalar of a non-empty text.
DecodedScalar decode_last(std::string_view text);

// Appends the UTF-8 form of a scalar value.
void append_scalar(std::string& out, char32_t scalar);

}  // namespace trellic_ros2_rmw::utf8
