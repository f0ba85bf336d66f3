#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace trellic_foundation {

// Strict UTF-8: rejects overlong forms, surrogates and code points above
// U+10FFFF. Embedded NUL bytes are valid.
bool is_valid_utf8(std::span<const std::uint8_t> bytes);
bool is_valid_utf8(std::string_view text);

}  // namespace trellic_foundation
