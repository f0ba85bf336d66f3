#pragma once

// Process-wide reuse of large byte vectors: a datagram buffer of up to 64 KiB
// filled by one thread and sent by another would otherwise go back to the
// heap after every send, and a heap that gives such blocks back to the
// system faults them in again on the next datagram. Vectors of at least
// kSmallestKept octets of capacity are kept for every thread, at most
// kKeptVectors of them and kKeptBytes in all. Smaller ones are kept by the
// thread that gives them back, at most kThreadKeptVectors per thread: a short
// datagram is mostly built and sent by one thread, which then allocates
// nothing for the next one. The rest are freed as usual.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trellic_foundation::byte_vector_pool {

inline constexpr std::size_t kSmallestKept = 4096;
inline constexpr std::size_t kKeptVectors = 64;
inline constexpr std::size_t kKeptBytes = std::size_t{8} << 20;
inline constexpr std::size_t kThreadKeptVectors = 8;

// An empty vector whose capacity is at least capacity: a kept one when one
// is large enough, else a new one.
std::vector<std::uint8_t> take(std::size_t capacity);
// Keeps the vector's buffer for a later take, within the bounds.
void give(std::vector<std::uint8_t>&& bytes);

}  // namespace trellic_foundation::byte_vector_pool
