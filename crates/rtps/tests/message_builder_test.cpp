/*
 * Tests MessageBuilder, which fills one datagram of at most mtu octets with a 20-octet RTPS header
 * followed by submessages. Each submessage gets a 4-octet header holding its flags and a
 * little-endian length. try_append either appends whole or leaves the builder untouched, and
 * finish yields a datagram only when a submessage was added. append_submessage wraps try_append:
 * when a submessage does not fit, it moves the current datagram into the finished list and starts
 * a fresh builder with the new target list. It refuses bodies that no fresh datagram or 16-bit
 * length could hold.
 */
#include "trellic/rtps/wire/message_builder.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace trellic_rtps::message_builder;
using trellic_rtps::WireError;
using trellic_rtps::wire_types::GuidPrefix;
using trellic_rtps::wire_types::Locator;

using Bytes = std::vector<std::uint8_t>;

namespace {

const GuidPrefix kPrefix{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};

LocatorList targets() {
  return std::make_shared<const std::vector<Locator>>(std::vector{Locator::udp_v4({127, 0, 0, 1}, 7411)});
}

// Every builder here uses vendor id 01 F0 and kPrefix, which follow the magic and version 2.5 in
// the header.
MessageBuilder builder(std::uint64_t mtu, const LocatorList& to) { return MessageBuilder(mtu, to, {0x01, 0xF0}, kPrefix); }

}  // namespace

TEST(MessageBuilder, WritesHeaderAndLittleEndianSubmessageHeaders) {
  const auto to = targets();
  auto b = builder(1472, to);
  EXPECT_EQ(b.size(), 20u);
  // The length 28 is written as 1C 00, and flags 0x00 go out as 0x01.
  ASSERT_TRUE(b.try_append(0x08, 0x00, Bytes(28, 0xAB)));  // flag bit 0 is always set
  ASSERT_TRUE(b.try_append(0x07, 0x03, Bytes(300, 0xCD)));
  EXPECT_EQ(b.submessages(), 2u);
  const auto datagram = std::move(b).finish().value();
  EXPECT_EQ(datagram.targets, to);  // the same shared list, not a copy
  // Each submessage header is the id, the flags with bit 0 set, then the length low octet first:
  // 300 is 0x012C, written 2C 01.
  Bytes expected = {'R', 'T', 'P', 'S', 2, 5, 0x01, 0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0x08, 0x01, 0x1C, 0x00};
  expected.resize(expected.size() + 28, 0xAB);
  expected.insert(expected.end(), {0x07, 0x03, 0x2C, 0x01});
  expected.resize(expected.size() + 300, 0xCD);
  EXPECT_EQ(datagram.bytes, expected);
}

TEST(MessageBuilder, FinishesEmptyAsNothing) {
  EXPECT_FALSE(builder(1472, targets()).finish().has_value());
  auto full = builder(30, targets());
  EXPECT_FALSE(full.try_append(0x08, 0x01, Bytes(7, 0)));  // 20 + 4 + 7 > 30: nothing changes
  EXPECT_EQ(full.size(), 20u);
  EXPECT_FALSE(std::move(full).finish().has_value());
}

TEST(MessageBuilder, MtuBelowHeaderStopsTheProgram) {
  // An MTU of 20 is the smallest accepted, holding the header alone.
  EXPECT_DEATH(builder(19, targets()), "MTU must accommodate at least the 20-byte RTPS header");
  EXPECT_EQ(builder(20, targets()).size(), 20u);
}

TEST(AppendSubmessage, StartsAFreshDatagramWhenFull) {
  const auto first_targets = targets();
  const auto next_targets = targets();
  auto b = builder(1472, first_targets);
  std::vector<OutboundDatagram> finished;
  // Here 20 + 4 + 1376 = 1400. The next 4 + 100 would reach 1504, beyond 1472, so the full
  // datagram goes to finished with its original targets. A fresh builder then takes next_targets:
  // 20 + 4 + 100 = 124.
  ASSERT_TRUE(append_submessage(b, 0x15, 0x05, Bytes(1376, 1), finished, first_targets, "DATA"));
  ASSERT_EQ(b.size(), 1400u);
  ASSERT_TRUE(append_submessage(b, 0x15, 0x05, Bytes(100, 2), finished, next_targets, "DATA"));
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].bytes.size(), 1400u);
  EXPECT_EQ(finished[0].targets, first_targets);
  EXPECT_EQ(b.size(), 124u);
  const auto last = std::move(b).finish().value();
  EXPECT_EQ(last.targets, next_targets);
  // The fresh datagram repeats the same header octets.
  EXPECT_EQ(Bytes(last.bytes.begin(), last.bytes.begin() + 20), Bytes(finished[0].bytes.begin(), finished[0].bytes.begin() + 20));
}

TEST(AppendSubmessage, ABodyOfUnalignedLengthEndsItsDatagram) {
  const auto to = targets();
  auto b = builder(1472, to);
  std::vector<OutboundDatagram> finished;
  // A 21-octet body leaves the datagram at 45 octets: the heartbeat after it
  // would start unaligned, so it opens the next datagram instead.
  ASSERT_TRUE(append_submessage(b, 0x15, 0x05, Bytes(21, 1), finished, to, "DATA"));
  // try_append alone refuses rather than padding, so only append_submessage moves on to a new
  // datagram.
  EXPECT_FALSE(b.try_append(0x07, 0x00, Bytes(28, 2)));
  ASSERT_TRUE(append_submessage(b, 0x07, 0x00, Bytes(28, 2), finished, to, "HEARTBEAT"));
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].bytes.size(), 45u);
  EXPECT_EQ(b.size(), 52u);
  // Resumed, a finished datagram keeps the rule.
  auto resumed = MessageBuilder::resume(std::move(finished[0]), 1472);
  EXPECT_FALSE(resumed.try_append(0x07, 0x00, Bytes(28, 2)));
}

TEST(AppendSubmessage, RefusesWhatCannotFitAFreshDatagram) {
  const auto to = targets();
  std::vector<OutboundDatagram> finished;
  auto fresh = builder(1472, to);
  // Here 20 + 4 + 1448 is exactly 1472, so a body that fills the MTU to the octet is accepted
  // without finishing anything.
  ASSERT_TRUE(append_submessage(fresh, 0x08, 0x01, Bytes(1448, 0), finished, to, "GAP"));
  EXPECT_EQ(fresh.size(), 1472u);
  EXPECT_TRUE(finished.empty());

  // The held datagram goes out first; the fresh, empty builder stays current.
  auto b = builder(1472, to);
  ASSERT_TRUE(append_submessage(b, 0x08, 0x01, Bytes(28, 0), finished, to, "GAP"));
  // A 1449-octet body would need 1473 octets even in a fresh datagram. By then the 52-octet
  // datagram has already been moved to finished, which is why finished grows and b is left
  // header-only.
  EXPECT_EQ(append_submessage(b, 0x08, 0x01, Bytes(1449, 0), finished, to, "GAP").error(),
            WireError::malformed("submessage does not fit into fresh datagram"));
  EXPECT_EQ(finished.size(), 1u);
  EXPECT_EQ(b.size(), 20u);
  EXPECT_FALSE(std::move(b).finish().has_value());
}

TEST(AppendSubmessage, BodyTooLargeForTheLengthFieldNamesItsKind) {
  struct Case {
    const char* kind;
    const char* text;
  };
  // Only GAP, HEARTBEAT and DATA are named in the error; any other kind string, such as ACKNACK,
  // gets the generic text.
  const Case cases[] = {{"GAP", "GAP body exceeds u16::MAX"},
                        {"HEARTBEAT", "HEARTBEAT body exceeds u16::MAX"},
                        {"DATA", "DATA body exceeds u16::MAX"},
                        {"ACKNACK", "submessage body exceeds u16::MAX"}};
  const auto to = targets();
  // 65536 is one beyond the 16-bit length, and the MTU of 1 << 20 keeps the MTU from deciding.
  const Bytes body(65536, 0);
  for (const auto& c : cases) {
    auto b = builder(1 << 20, to);
    std::vector<OutboundDatagram> finished;
    EXPECT_EQ(append_submessage(b, 0x07, 0x01, body, finished, to, c.kind).error(), WireError::malformed(c.text))
        << c.kind;
    // A refusal leaves the builder at its bare header.
    EXPECT_EQ(b.size(), 20u);
  }
  // 65535 octets is still carried by the length field.
  auto b = builder(1 << 20, to);
  std::vector<OutboundDatagram> finished;
  EXPECT_TRUE(append_submessage(b, 0x07, 0x01, Bytes(65535, 0), finished, to, "HEARTBEAT"));
}
