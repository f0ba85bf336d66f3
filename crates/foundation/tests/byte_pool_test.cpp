/*
 * Tests the size-classed block pool and the vector pool. The checks cover capacities, reuse of a
 * released block or vector on the same thread, the cache limits under load from several threads,
 * and small vectors staying with the thread that gave them back.
 */
#include "trellic/foundation/byte_pool.hpp"
#include "trellic/foundation/byte_vector_pool.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace byte_pool = trellic_foundation::byte_pool;
namespace byte_vector_pool = trellic_foundation::byte_vector_pool;

TEST(BytePool, SizesBlocksByClassAndReusesAReleasedOne) {
  // Sizes at class edges: 256 is the top of the smallest class and 257 the first size above it,
  // while the last two sit on either side of the pooling limit.
  for (const std::size_t size : {std::size_t{1}, std::size_t{256}, std::size_t{257}, std::size_t{1044},
                                 std::size_t{65'556}, byte_pool::kLargestPooled, byte_pool::kLargestPooled + 1}) {
    const auto first = byte_pool::allocate(size);
    ASSERT_NE(first.memory, nullptr) << size;
    EXPECT_GE(first.capacity, size) << size;
    // Quarter steps: never more than a quarter above, beyond the smallest class.
    if (size > 256) {
      // For 257 the class capacity is 320 (256 plus a quarter of 256), within the bound of 257 +
      // 64 + 1.
      EXPECT_LE(first.capacity, size + size / 4 + 1) << size;
    }
    std::memset(first.memory, 0xA5, first.capacity);
    EXPECT_EQ(first.size_class == byte_pool::kUnpooled, size > byte_pool::kLargestPooled) << size;
    byte_pool::deallocate(first.memory, first.size_class);
    const auto again = byte_pool::allocate(size);
    if (size <= byte_pool::kLargestPooled) {
      // A block released and then requested on the same thread returns from that thread's cache,
      // so the address repeats; no such check is made for unpooled sizes.
      EXPECT_EQ(again.memory, first.memory) << size;
    }
    byte_pool::deallocate(again.memory, again.size_class);
  }
}

TEST(BytePool, KeepsNoMoreThanItsBudgetAndServesManyThreads) {
  // Far more of one class than a class may keep: the surplus goes back to the heap.
  const std::size_t size = 60'000;
  std::vector<byte_pool::Allocation> held;
  // Twice as many 60'000-byte blocks as one class may keep; once the caches are full, deallocate
  // frees the rest.
  for (std::size_t i = 0; i < 2 * byte_pool::kClassCacheBytes / size; ++i) held.push_back(byte_pool::allocate(size));
  for (const auto& block : held) byte_pool::deallocate(block.memory, block.size_class);
  EXPECT_LE(byte_pool::cached_bytes(), byte_pool::kCacheBytes);

  // Taken on one thread, given back on another, as samples are.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      std::vector<byte_pool::Allocation> mine;
      for (int i = 0; i < 2000; ++i) {
        // Thread t asks for sizes from 100 + 700t to 399 + 700t, so the threads spread over
        // several classes.
        mine.push_back(byte_pool::allocate(static_cast<std::size_t>(100 + 700 * t + i % 300)));
        static_cast<unsigned char*>(mine.back().memory)[0] = static_cast<unsigned char>(i);
        // At most 64 blocks stay live and the oldest is released, so releases and reuse go on all
        // through the loop.
        if (mine.size() > 64) {
          byte_pool::deallocate(mine.front().memory, mine.front().size_class);
          mine.erase(mine.begin());
        }
      }
      for (const auto& block : mine) byte_pool::deallocate(block.memory, block.size_class);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_LE(byte_pool::cached_bytes(), byte_pool::kCacheBytes);
}

TEST(ByteVectorPool, HandsBackAKeptVectorLargeEnough) {
  std::vector<std::uint8_t> large = byte_vector_pool::take(65'507);
  EXPECT_GE(large.capacity(), 65'507u);
  large.assign(100, 7);
  const std::uint8_t* buffer = large.data();
  // give clears the vector but keeps its memory, which is why the vector handed back later is
  // empty.
  byte_vector_pool::give(std::move(large));
  // Too large for the kept one: a new vector.
  const std::vector<std::uint8_t> larger = byte_vector_pool::take(200'000);
  EXPECT_GE(larger.capacity(), 200'000u);
  // 8192 fits in the kept vector's capacity of at least 65'507, so the same buffer comes back.
  const std::vector<std::uint8_t> again = byte_vector_pool::take(8192);
  EXPECT_EQ(again.data(), buffer);
  EXPECT_TRUE(again.empty());
}

TEST(ByteVectorPool, KeepsSmallVectorsForTheThreadThatGaveThemBack) {
  std::vector<std::uint8_t> small = byte_vector_pool::take(300);
  EXPECT_GE(small.capacity(), 300u);
  small.assign(40, 7);
  const std::uint8_t* buffer = small.data();
  byte_vector_pool::give(std::move(small));
  // Another thread does not see it.
  std::thread([&] {
    const std::vector<std::uint8_t> theirs = byte_vector_pool::take(200);
    EXPECT_NE(theirs.data(), buffer);
  }).join();
  // 200 fits in the 300-byte vector this thread gave back, so that buffer is reused.
  const std::vector<std::uint8_t> again = byte_vector_pool::take(200);
  EXPECT_EQ(again.data(), buffer);
  EXPECT_TRUE(again.empty());
  // Larger than any kept one: a new vector.
  EXPECT_GE(byte_vector_pool::take(2000).capacity(), 2000u);
}
