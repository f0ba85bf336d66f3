/*
 * Splits a source text into views of its lines, which point into that text and so must not outlive
 * it.
 */
#include "syntax/source_lines.hpp"

namespace trellic_lint::syntax {

std::vector<std::string_view> source_lines(std::string_view source) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < source.size();) {
    const std::size_t end = std::min(source.find('\n', start), source.size());
    std::string_view line = source.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    // Past the last line feed `start` exceeds the size and the loop ends, so "a\n" gives one line
    // and an empty text gives none.
    start = end + 1;
  }
  return lines;
}

}  // namespace trellic_lint::syntax
