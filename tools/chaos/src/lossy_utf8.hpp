#pragma once

#include <string>
#include <string_view>

namespace trellic_chaos {

// The bytes as UTF-8 text, each maximal ill-formed subsequence replaced by
// U+FFFD, so another program's output can always be shown.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace trellic_chaos
