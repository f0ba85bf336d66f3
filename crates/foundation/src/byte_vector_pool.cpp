#include "crates/foundation/src/byte_vector_pool.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include "crates/foundation/src/spinning_mutex.hpp"

namespace trellic_foundation::byte_vector_pool {

namespace {

struct Kept {
  sync::SpinningMutex mutex;
  std::array<std::vector<std::uint8_t>, kKeptVectors> vectors;
  std::size_t count = 0;
  std::size_t bytes = 0;
};

// Never destroyed: vectors may still be given back while static objects go
// away at exit.
Kept& kept() {
  static Kept* const instance = new Kept;
  return *instance;
}

}  // namespace

std::vector<std::uint8_t> take(std::size_t capacity) {
  std::vector<std::uint8_t> found;
  if (capacity >= kSmallestKept) {
    Kept& all = kept();
    std::lock_guard<sync::SpinningMutex> hold(all.mutex);
    // The most recently given first: its memory is the likeliest in cache.
    for (std::size_t i = all.count; i-- > 0;) {
      if (all.vectors[i].capacity() < capacity) continue;
      found = std::move(all.vectors[i]);
      if (i != --all.count) all.vectors[i] = std::move(all.vectors[all.count]);
      all.bytes -= found.capacity();
      break;
    }
  }
  if (found.capacity() < capacity) found.reserve(capacity);
  return found;
}

void give(std::vector<std::uint8_t>&& bytes) {
  const std::size_t capacity = bytes.capacity();
  if (capacity < kSmallestKept) return;
  std::vector<std::uint8_t> taken = std::move(bytes);
  taken.clear();
  Kept& all = kept();
  {
    std::lock_guard<sync::SpinningMutex> hold(all.mutex);
    if (all.count < kKeptVectors && all.bytes + capacity <= kKeptBytes) {
      all.bytes += capacity;
      all.vectors[all.count++] = std::move(taken);
      return;
    }
  }
  // Freed here, outside the lock.
}

}  // namespace trellic_foundation::byte_vector_pool
