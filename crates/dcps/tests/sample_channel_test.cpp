// The channel between a reader's slot and the reader's owner.

#include "crates/dcps/src/slots/sample_channel.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

namespace {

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

}  // namespace
