/*
 * Answers whether a code point has the Alphabetic or White_Space property by a binary search over
 * tables of inclusive ranges.
 */
#include "trellic/foundation/unicode_properties.hpp"

#include <algorithm>
#include <span>

namespace trellic_foundation::unicode {

namespace {

struct CodePointRange {
  char32_t first;
  char32_t last;
};

#include "unicode_property_tables.inc"

// Needs the ranges sorted and not overlapping. If the found range begins above the scalar, the
// scalar falls in a gap: with {1..3} and {7..9}, 5 finds {7..9} and the result is false.
bool in_ranges(std::span<const CodePointRange> ranges, char32_t scalar) {
  // The first range whose last code point is not below the scalar.
  const auto it = std::lower_bound(ranges.begin(), ranges.end(), scalar,
                                   [](const CodePointRange& range, char32_t value) { return range.last < value; });
  return it != ranges.end() && it->first <= scalar;
}

}  // namespace

bool is_alphabetic(char32_t scalar) { return in_ranges(kAlphabeticRanges, scalar); }

bool is_white_space(char32_t scalar) { return in_ranges(kWhiteSpaceRanges, scalar); }

}  // namespace trellic_foundation::unicode
