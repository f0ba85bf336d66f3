#include "trellic/foundation/byte_pool.hpp"

#include <array>
#include <atomic>
#include <bit>
#include <mutex>
#include <new>

#include "trellic/foundation/spinning_mutex.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TRELLIC_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define TRELLIC_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define TRELLIC_POISON(address, size) ((void)(address), (void)(size))
#define TRELLIC_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace trellic_foundation::byte_pool {

namespace {

// Class 0 holds up to 256 octets; above, each power of two is split in four.
constexpr std::size_t kSmallestClass = 256;
constexpr unsigned kSmallestShift = 8;
constexpr std::size_t kClasses = 1 + 4 * (20 - kSmallestShift);  // up to kLargestPooled

std::uint8_t class_of(std::size_t size) {
  if (size <= kSmallestClass) return 0;
  const unsigned octave = static_cast<unsigned>(std::bit_width(size - 1)) - 1;  // 2^octave < size
  const std::size_t step = std::size_t{1} << (octave - 2);
  const std::size_t quarter = (size - (std::size_t{1} << octave) + step - 1) / step;  // 1..4
  return static_cast<std::uint8_t>(1 + (octave - kSmallestShift) * 4 + (quarter - 1));
}

std::size_t capacity_of(std::uint8_t size_class) {
  if (size_class == 0) return kSmallestClass;
  const unsigned octave = kSmallestShift + (size_class - 1u) / 4;
  const std::size_t quarter = (size_class - 1u) % 4 + 1;
  return (std::size_t{1} << octave) + quarter * (std::size_t{1} << (octave - 2));
}

// A cached block holds the link to the next one in its first octets.
struct FreeBlock {
  FreeBlock* next;
};

struct SizeClass {
  sync::SpinningMutex mutex;
  FreeBlock* head = nullptr;
  std::size_t cached = 0;
};

struct Pool {
  std::array<SizeClass, kClasses> classes;
  std::atomic<std::size_t> cached{0};
};

// Never destroyed: blocks may still be released while static objects go away
// at exit.
Pool& pool() {
  static Pool* const instance = new Pool;
  return *instance;
}

void push_shared(std::uint8_t size_class, void* memory);

// Set once the thread's cache is emptied: a block released by a destructor
// that runs later on this thread (at exit, say) goes to the shared lists. A
// plain flag stays readable until the thread is gone.
thread_local bool thread_cache_gone = false;

// A few blocks per class that a thread released, for its own next
// allocations without taking a lock: a writer that frees acknowledged samples
// and frames new ones on one thread reuses them there. Given back to the
// shared lists when the thread ends.
class ThreadCache {
 public:
  ~ThreadCache() {
    thread_cache_gone = true;
    for (std::size_t size_class = 0; size_class < kClasses; ++size_class) {
      while (FreeBlock* block = heads_[size_class]) {
        TRELLIC_UNPOISON(block, capacity_of(static_cast<std::uint8_t>(size_class)));
        heads_[size_class] = block->next;
        push_shared(static_cast<std::uint8_t>(size_class), block);
      }
    }
  }

  FreeBlock* pop(std::uint8_t size_class, std::size_t capacity) {
    FreeBlock* block = heads_[size_class];
    if (block == nullptr) return nullptr;
    heads_[size_class] = block->next;
    bytes_ -= capacity;
    return block;
  }
  bool push(std::uint8_t size_class, std::size_t capacity, void* memory) {
    if (bytes_ + capacity > kThreadCacheBytes) return false;
    auto* block = static_cast<FreeBlock*>(memory);
    block->next = heads_[size_class];
    heads_[size_class] = block;
    bytes_ += capacity;
    return true;
  }

 private:
  std::array<FreeBlock*, kClasses> heads_{};
  std::size_t bytes_ = 0;
};

thread_local ThreadCache thread_cache;

}  // namespace

Allocation allocate(std::size_t size) {
  if (size > kLargestPooled) return {::operator new(size), size, kUnpooled};
  const std::uint8_t size_class = class_of(size);
  const std::size_t capacity = capacity_of(size_class);
  if (FreeBlock* own = thread_cache_gone ? nullptr : thread_cache.pop(size_class, capacity)) {
    TRELLIC_UNPOISON(own, capacity);
    return {own, capacity, size_class};
  }
  Pool& all = pool();
  SizeClass& of_size = all.classes[size_class];
  FreeBlock* block = nullptr;
  {
    std::lock_guard<sync::SpinningMutex> hold(of_size.mutex);
    block = of_size.head;
    if (block != nullptr) {
      of_size.head = block->next;
      of_size.cached -= capacity;
    }
  }
  if (block == nullptr) return {::operator new(capacity), capacity, size_class};
  all.cached.fetch_sub(capacity, std::memory_order_relaxed);
  TRELLIC_UNPOISON(block, capacity);
  return {block, capacity, size_class};
}

void deallocate(void* memory, std::uint8_t size_class) {
  if (memory == nullptr) return;
  if (size_class >= kClasses) {
    ::operator delete(memory);
    return;
  }
  const std::size_t capacity = capacity_of(size_class);
  if (!thread_cache_gone && thread_cache.push(size_class, capacity, memory)) {
    TRELLIC_POISON(static_cast<std::uint8_t*>(memory) + sizeof(FreeBlock), capacity - sizeof(FreeBlock));
    return;
  }
  push_shared(size_class, memory);
}

namespace {

void push_shared(std::uint8_t size_class, void* memory) {
  const std::size_t capacity = capacity_of(size_class);
  Pool& all = pool();
  // The total is checked first without the class lock; it may overshoot by
  // a few blocks when threads release at once, which the bound tolerates.
  if (all.cached.load(std::memory_order_relaxed) + capacity > kCacheBytes) {
    ::operator delete(memory);
    return;
  }
  SizeClass& of_size = all.classes[size_class];
  {
    std::lock_guard<sync::SpinningMutex> hold(of_size.mutex);
    if (of_size.cached + capacity <= kClassCacheBytes) {
      auto* block = static_cast<FreeBlock*>(memory);
      block->next = of_size.head;
      of_size.head = block;
      of_size.cached += capacity;
      all.cached.fetch_add(capacity, std::memory_order_relaxed);
      // The link stays readable, so leak checkers follow the chain.
      TRELLIC_POISON(static_cast<std::uint8_t*>(memory) + sizeof(FreeBlock), capacity - sizeof(FreeBlock));
      return;
    }
  }
  ::operator delete(memory);
}

}  // namespace

std::size_t cached_bytes() { return pool().cached.load(std::memory_order_relaxed); }

}  // namespace trellic_foundation::byte_pool
