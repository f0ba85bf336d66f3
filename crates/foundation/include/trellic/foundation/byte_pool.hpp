#pragma once

// Process-wide recycling of byte blocks. A sample's buffer lives from a write
// until every reader acknowledged it, a received payload until the
// application took it; at tens of thousands of samples per second, taking
// each from the general heap and giving it back costs more than the protocol
// work (and a heap that trims itself faults fresh pages in again). Blocks
// come in size classes of four steps per power of two; a released block
// waits on its class's free list for the next allocation of that class.
//
// The free lists are bounded: at most kClassCacheBytes per class and
// kCacheBytes in all, shared by the threads, and kThreadCacheBytes of
// blocks that each thread keeps for itself; a block beyond that, or one
// larger than kLargestPooled, goes back to the heap. Any thread may allocate
// and any other thread release.

#include <cstddef>
#include <cstdint>

namespace trellic_foundation::byte_pool {

inline constexpr std::size_t kLargestPooled = std::size_t{1} << 20;
inline constexpr std::size_t kClassCacheBytes = std::size_t{4} << 20;
inline constexpr std::size_t kCacheBytes = std::size_t{16} << 20;
inline constexpr std::size_t kThreadCacheBytes = std::size_t{1} << 20;

// Marks a block that came from the heap unpooled (too large).
inline constexpr std::uint8_t kUnpooled = 0xFF;

struct Allocation {
  void* memory = nullptr;
  std::size_t capacity = 0;  // at least what was asked for
  std::uint8_t size_class = kUnpooled;
};

// Memory for at least size octets, aligned for any scalar type.
Allocation allocate(std::size_t size);
// Gives back what allocate returned (its memory and size class).
void deallocate(void* memory, std::uint8_t size_class);

// Octets waiting on the shared free lists (for tests and diagnostics).
std::size_t cached_bytes();

}  // namespace trellic_foundation::byte_pool
