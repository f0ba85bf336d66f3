#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace trellic_foundation {

// Decoders never trust a count from their input for allocation: they reserve
// at most the smaller of the count, the bytes left and this many elements, and
// let the container grow afterwards.
inline constexpr std::uint64_t kMaxPreallocatedElements = 4096;

inline std::size_t bounded_reserve_count(std::uint64_t count, std::uint64_t bytes_left) {
  return static_cast<std::size_t>(std::min({count, bytes_left, kMaxPreallocatedElements}));
}

template <typename Container>
void reserve_bounded(Container& container, std::uint64_t count, std::uint64_t bytes_left) {
  container.reserve(bounded_reserve_count(count, bytes_left));
}

}  // namespace trellic_foundation
