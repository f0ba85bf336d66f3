#pragma once

#include <string_view>

namespace trellic_chaos {

// text without the Unicode white space (U+0009-000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000-200A, U+2028, U+2029, U+202F, U+205F, U+3000) at both ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace trellic_chaos
