/*
 * Checks that SharedBytes copies, moves and assignments keep pointing at one buffer, and that a
 * moved-in vector's storage is taken over as is. Equality compares content, while
 * shares_buffer_with compares buffer identity. A second test copies and drops handles on four
 * threads at once and then reads every buffer, so a wrong holder count would show up as freed or
 * reused storage.
 */
#include "trellic/rtps/wire/shared_bytes.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using trellic_rtps::SharedBytes;

TEST(SharedBytes, SharesOneBufferAmongCopiesAndAdoptsVectorsWithoutCopying) {
  const std::vector<std::uint8_t> octets{1, 2, 3, 4, 5};
  const SharedBytes copied = SharedBytes::copy_of(octets);
  SharedBytes shared = copied;
  EXPECT_TRUE(shared.shares_buffer_with(copied));
  EXPECT_EQ(shared.data(), copied.data());
  EXPECT_EQ(std::vector<std::uint8_t>(shared.span().begin(), shared.span().end()), octets);
  SharedBytes moved = std::move(shared);
  EXPECT_TRUE(moved.shares_buffer_with(copied));
  shared = moved;  // assigned again after the move
  EXPECT_TRUE(shared.shares_buffer_with(copied));

  std::vector<std::uint8_t> large(100'000, 0x5A);
  const std::uint8_t* buffer = large.data();
  // The data pointer taken before the move is the one the value reports, so the 100000 octets were
  // not copied.
  const SharedBytes adopted(std::move(large));
  EXPECT_EQ(adopted.data(), buffer);
  EXPECT_EQ(adopted.size(), 100'000u);

  // Equal content, distinct buffers; empty values share nothing.
  EXPECT_EQ(SharedBytes::copy_of(octets), copied);
  EXPECT_FALSE(SharedBytes::copy_of(octets).shares_buffer_with(copied));
  EXPECT_TRUE(SharedBytes::copy_of({}).empty());
  // Two empty values report no shared buffer, even though both hold nothing.
  EXPECT_FALSE(SharedBytes().shares_buffer_with(SharedBytes()));
  const SharedBytes filled = SharedBytes::filled(3, [](std::span<std::uint8_t> to) { to[0] = to[1] = to[2] = 9; });
  EXPECT_EQ(filled, SharedBytes::copy_of(std::vector<std::uint8_t>{9, 9, 9}));
}

TEST(SharedBytes, LastHolderOnAnyThreadGivesTheBufferBack) {
  // Copies made and dropped on several threads at once: the count stays
  // exact, so the content stays intact until the last one goes.
  std::vector<SharedBytes> samples;
  for (int i = 0; i < 64; ++i) samples.push_back(SharedBytes::copy_of(std::vector<std::uint8_t>(1028, static_cast<std::uint8_t>(i))));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&samples] {
      for (int round = 0; round < 200; ++round) {
        // Each round copies all 64 handles into a local vector and drops them when the round ends,
        // for 200 rounds on each of the four threads.
        std::vector<SharedBytes> mine(samples.begin(), samples.end());
        for (std::size_t i = 0; i < mine.size(); ++i) ASSERT_EQ(mine[i].span()[1027], static_cast<std::uint8_t>(i));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(samples[i].span()[0], static_cast<std::uint8_t>(i));
}
