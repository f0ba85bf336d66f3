#pragma once

#include <string_view>
#include <vector>

namespace trellic_lint::syntax {

// The lines of a source text: split at each line feed, one carriage return
// removed from the end of each, no empty last line after a final line feed.
// Line N of a position is entry N - 1.
std::vector<std::string_view> source_lines(std::string_view source);

}  // namespace trellic_lint::syntax
