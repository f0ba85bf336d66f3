#pragma once

// Building the bitmap of a sequence-number or fragment-number set: offset k
// from the base is bit 31 - k % 32 of word k / 32, and a set holds exactly
// ceil(num_bits / 32) words.

#include <cstdint>
#include <vector>

namespace trellic_rtps::set_bitmap {

// Marks offset k (below 256), which must not be lower than an offset marked
// before; num_bits ends just after it.
inline void mark_ascending(std::uint32_t& num_bits, std::vector<std::uint32_t>& bitmap, std::uint32_t k) {
  num_bits = k + 1;
  bitmap.resize((num_bits + 31) / 32);
  bitmap[k / 32] |= std::uint32_t{1} << (31 - k % 32);
}

}  // namespace trellic_rtps::set_bitmap
