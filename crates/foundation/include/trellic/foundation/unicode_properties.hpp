#pragma once

// Unicode character properties, from tables generated out of the Unicode
// character database (see scripts/gen-unicode-tables).

namespace trellic_foundation::unicode {

// The derived property Alphabetic.
bool is_alphabetic(char32_t scalar);

// The property White_Space.
bool is_white_space(char32_t scalar);

}  // namespace trellic_foundation::unicode
