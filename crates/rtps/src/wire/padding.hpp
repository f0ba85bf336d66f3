#pragma once

// Parameter values, and the strings and sequences inside them, end on a
// multiple of 4 octets, filled with zero octets.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trellic_rtps::padding {

constexpr std::size_t round_up_4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

inline void pad_to_4(std::vector<std::uint8_t>& out) { out.resize(round_up_4(out.size()), 0); }

}  // namespace trellic_rtps::padding
