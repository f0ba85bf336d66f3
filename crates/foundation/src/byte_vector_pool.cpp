#include "trellic/foundation/byte_vector_pool.hpp"

#include <algorithm>
#include <array>
#include <mutex>
#include <utility>

#include "trellic/foundation/spinning_mutex.hpp"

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

// Set once the thread's kept vectors are freed: a vector given back by a
// destructor that runs later (at exit, say) is then freed as usual. A plain
// flag stays readable until the thread is gone.
thread_local bool thread_kept_gone = false;

// The small vectors one thread keeps; freed when the thread ends.
struct ThreadKept {
  std::array<std::vector<std::uint8_t>, kThreadKeptVectors> vectors;
  std::size_t count = 0;
  ~ThreadKept() { thread_kept_gone = true; }
};
thread_local ThreadKept thread_kept;

std::vector<std::uint8_t> take_small(std::size_t capacity) {
  if (!thread_kept_gone) {
    ThreadKept& mine = thread_kept;
    for (std::size_t i = mine.count; i-- > 0;) {
      if (mine.vectors[i].capacity() < capacity) continue;
      std::vector<std::uint8_t> found = std::move(mine.vectors[i]);
      if (i != --mine.count) mine.vectors[i] = std::move(mine.vectors[mine.count]);
      return found;
    }
  }
  std::vector<std::uint8_t> fresh;
  fresh.reserve(capacity);
  return fresh;
}

void give_small(std::vector<std::uint8_t>&& bytes) {
  if (thread_kept_gone || bytes.capacity() == 0) return;
  ThreadKept& mine = thread_kept;
  if (mine.count == kThreadKeptVectors) return;
  bytes.clear();
  mine.vectors[mine.count++] = std::move(bytes);
}

}  // namespace

std::vector<std::uint8_t> take(std::size_t capacity) {
  if (capacity < kSmallestKept) return take_small(capacity);
  std::vector<std::uint8_t> found;
  {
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
  if (capacity < kSmallestKept) {
    give_small(std::move(bytes));
    return;
  }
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
