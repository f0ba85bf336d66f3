#pragma once

#include <string_view>
#include <vector>

namespace trellic_dashboard::server {

// Splits UTF-8 text at runs of Unicode white space (the White_Space property),
// dropping leading and trailing white space. Ill-formed bytes are never space.
std::vector<std::string_view> split_unicode_whitespace(std::string_view text);

}  // namespace trellic_dashboard::server
