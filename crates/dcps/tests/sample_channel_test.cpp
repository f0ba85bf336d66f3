// The channel between a reader's slot and the reader's owner.

#include "trellic/dcps/slots/sample_channel.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using trellic_dcps::sample_channel::ChannelBounds;
using trellic_dcps::sample_channel::ChannelLoad;
using trellic_dcps::sample_channel::make_channel;

TEST(SampleChannel, DeliversInOrderWithoutBlocking) {
  auto [tx, rx] = make_channel<std::string>();
  EXPECT_EQ(rx.try_recv(), std::nullopt);
  EXPECT_TRUE(tx.send("first"));
  EXPECT_TRUE(tx.send("second"));
  EXPECT_EQ(rx.try_recv(), "first");
  EXPECT_EQ(rx.try_recv(), "second");
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST(SampleChannel, SendsFailOnceTheReceivingEndIsGone) {
  auto channel = make_channel<std::string>();
  auto tx = std::move(channel.first);
  {
    auto rx = std::move(channel.second);
    EXPECT_TRUE(tx.send("taken by nobody"));
  }
  EXPECT_FALSE(tx.send("dropped"));
}

TEST(SampleChannel, KeepsOrderWhileItsRingWrapsAndGrows) {
  auto [tx, rx] = make_channel<int>();
  int next_sent = 0;
  int next_taken = 0;
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 13 * (round + 1); ++i) ASSERT_TRUE(tx.send(next_sent++, 1));
    for (int i = 0; i < 9 * (round + 1); ++i) ASSERT_EQ(rx.try_recv(), next_taken++);
  }
  while (auto item = rx.try_recv()) ASSERT_EQ(*item, next_taken++);
  EXPECT_EQ(next_taken, next_sent);
  EXPECT_EQ(rx.load(), (ChannelLoad{0, 0}));
}

TEST(SampleChannel, PausesAtEitherBoundAndResumesOnceTakenDownToHalf) {
  struct Case {
    const char* name;
    ChannelBounds bounds;
    std::size_t item_bytes;
  };
  for (const Case c : {Case{"items", {8, 1000}, 1}, Case{"bytes", {1000, 80}, 10}}) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = make_channel<std::string>(c.bounds);
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(tx.send(std::to_string(i), c.item_bytes));
    EXPECT_FALSE(tx.pause_if_full());
    // Two more about to come fill it.
    EXPECT_TRUE(tx.pause_if_full(2, 2 * c.item_bytes));
    // A reliable sender loses nothing: what was released still goes in.
    for (int i = 6; i < 10; ++i) ASSERT_TRUE(tx.send(std::to_string(i), c.item_bytes));
    for (int i = 0; i < 5; ++i) ASSERT_EQ(rx.try_recv(), std::to_string(i));
    EXPECT_TRUE(tx.paused());
    EXPECT_FALSE(rx.take_resume_due());
    ASSERT_EQ(rx.try_recv(), "5");  // four left: half the bound
    EXPECT_FALSE(tx.paused());
    EXPECT_TRUE(rx.take_resume_due());
    EXPECT_FALSE(rx.take_resume_due());
    EXPECT_EQ(tx.load(), (ChannelLoad{4, 4 * c.item_bytes}));
  }
}

TEST(SampleChannel, BestEffortSendsDropTheOldest) {
  auto [tx, rx] = make_channel<std::string>({3, 1000});
  std::size_t dropped = 0;
  for (int i = 0; i < 7; ++i) dropped += tx.send_dropping_oldest(std::to_string(i), 1);
  EXPECT_EQ(dropped, 4u);
  for (const char* expected : {"4", "5", "6"}) EXPECT_EQ(rx.try_recv(), expected);
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

// Below both bounds a channel takes the next item whatever its size; a
// best-effort sender drops the oldest only while the channel is not below
// them. Bounds: 8 items, 100 octets.
TEST(SampleChannel, BestEffortSendsKeepTheOldestWhileBelowTheBounds) {
  struct Case {
    const char* name;
    std::vector<std::size_t> held;
    std::size_t size;
    std::size_t dropped;
    ChannelLoad load;
  };
  const Case cases[] = {
      {"an item larger than the octet bound into an empty channel", {}, 250, 0, {1, 250}},
      {"an item larger than the octet bound beside small ones", {10, 10}, 250, 0, {3, 270}},
      {"an item that crosses the octet bound", {30, 30, 30}, 30, 0, {4, 120}},
      {"at the octet bound", {30, 30, 30, 30}, 30, 1, {4, 120}},
      {"past it with one large item", {10, 250}, 10, 2, {1, 10}},
      {"at the count bound", {1, 1, 1, 1, 1, 1, 1, 1}, 1, 1, {8, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = make_channel<std::size_t>({8, 100});
    for (const std::size_t size : c.held) ASSERT_TRUE(tx.send(size, size));
    EXPECT_EQ(tx.send_dropping_oldest(c.size, c.size), c.dropped);
    EXPECT_EQ(rx.load(), c.load);
  }
}

TEST(SampleChannel, HandedBackItemsAreReusedBySenderWithinTheirBounds) {
  auto [tx, rx] = make_channel<std::vector<int>>();
  EXPECT_EQ(tx.reuse(), std::nullopt);
  ASSERT_TRUE(tx.send(std::vector<int>(100, 1), 400));
  auto taken = rx.try_recv().value();
  const int* buffer = taken.data();
  rx.recycle(std::move(taken), 400);
  auto reused = tx.reuse();
  ASSERT_TRUE(reused.has_value());
  EXPECT_EQ(reused->data(), buffer);  // the same allocation
  EXPECT_EQ(tx.reuse(), std::nullopt);
  // Beyond the spare bounds, items are released instead of kept.
  rx.recycle(std::vector<int>(1), 64 * 1048576);
  EXPECT_EQ(tx.reuse(), std::nullopt);
}

// A consumer that sleeps between takes finds hundreds of samples at once:
// every buffer of such a burst goes back to the sender, none is released on
// the consumer's thread. The sender takes them in bulk or not at all.
TEST(SampleChannel, KeepsEveryBufferOfABurstForReuse) {
  auto [tx, rx] = make_channel<std::vector<int>>();
  constexpr std::size_t kBurst = 500;
  for (std::size_t i = 0; i < kBurst; ++i) ASSERT_TRUE(tx.send(std::vector<int>(256), 1024));
  for (std::size_t i = 0; i < kBurst; ++i) rx.recycle(rx.try_recv().value(), 1024);
  std::vector<std::vector<int>> spares;
  tx.reuse_into(spares, 10, kBurst + 1);
  EXPECT_TRUE(spares.empty());
  tx.reuse_into(spares, 10, kBurst);
  EXPECT_EQ(spares.size(), 10u);
  tx.reuse_into(spares, kBurst, kBurst - 10);
  EXPECT_EQ(spares.size(), kBurst);
  tx.reuse_into(spares, 1);
  EXPECT_EQ(spares.size(), kBurst);
}

// Batches keep the order, stop at their item or octet bound, hand the spent
// items back for reuse and lift the pause as single takes do.
TEST(SampleChannel, BatchedTakesKeepOrderBoundsAndPause) {
  auto [tx, rx] = make_channel<std::vector<int>>({8, 100000});
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(tx.send(std::vector<int>(25, i), 100));
  ASSERT_TRUE(tx.pause_if_full());
  std::vector<std::vector<int>> taken;
  std::vector<std::pair<std::vector<int>, std::size_t>> spent;
  // Three items reach 250 octets.
  EXPECT_FALSE(rx.try_recv_batch(taken, 10, 250, spent));
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_TRUE(tx.paused());
  const int* first_buffer = taken.front().data();
  for (auto& item : taken) spent.emplace_back(std::move(item), 100);
  // Down to four of eight: the pause lifts, once.
  taken.clear();
  EXPECT_TRUE(rx.try_recv_batch(taken, 2, 100000, spent));
  EXPECT_TRUE(spent.empty());
  EXPECT_FALSE(tx.paused());
  EXPECT_FALSE(rx.take_resume_due());
  EXPECT_FALSE(rx.try_recv_batch(taken, 10, 100000, spent));
  EXPECT_FALSE(rx.try_recv_batch(taken, 10, 100000, spent));  // nothing left
  ASSERT_EQ(taken.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(taken[static_cast<std::size_t>(i)].front(), 3 + i);
  std::vector<std::vector<int>> reused;
  tx.reuse_into(reused, 10);
  ASSERT_EQ(reused.size(), 3u);
  EXPECT_TRUE(reused.front().data() == first_buffer || reused.back().data() == first_buffer);
}

}  // namespace
