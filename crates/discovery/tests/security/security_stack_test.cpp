/*
 * Unit tests for the security builtin stack: each test builds a fresh stack for a local prefix,
 * feeds it one or more remote participant announcements through handle_remote_endpoints, and then
 * inspects the proxies its four builtin endpoints hold or the datagrams poll produces. The
 * announcement, prefix_of, stack_knowing_remote, kinds_of and only helpers from the shared
 * fixtures build inputs and decode outputs. Proxy counts are compared through the Endpoints tally,
 * so a single equality check covers all four endpoints at once.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "trellic/discovery/security/stack.hpp"
#include "security_fixtures.hpp"

namespace trellic_discovery::security::testing {
namespace {

using namespace std::chrono_literals;
using stack::SecurityBuiltinStack;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::Locator;

// Counts the remote endpoints the stack knows, one field per remote kind; each count is the size
// of the proxy list held by the local endpoint that talks to that kind.
struct Endpoints {
  std::size_t stateless_readers;
  std::size_t stateless_writers;
  std::size_t volatile_readers;
  std::size_t volatile_writers;
  friend bool operator==(const Endpoints&, const Endpoints&) = default;
};

// Gathers the counts in field order: remote stateless readers come from the local stateless
// writer, remote stateless writers from the local stateless reader, and likewise for the volatile
// pair.
Endpoints endpoints_of(SecurityBuiltinStack& stack) {
  return {stack.stateless_writer.reader_proxies().size(), stack.stateless_reader.writer_proxies().size(),
          stack.volatile_writer.reader_proxies().size(), stack.volatile_reader.reliable_reader().writers().size()};
}

// An endpoint pair is added only when both the writer bit and the reader bit of that pair are set.
// A lone bit, or a writer of one pair with the reader of the other, adds nothing.
TEST(SecurityStack, AddsOnlyPairsAnnouncedWhole) {
  struct Case {
    std::uint32_t set;
    Endpoints expected;
  };
  // The last case sets extra bits alongside all the security bits and still expects exactly one
  // proxy of each kind.
  const std::vector<Case> cases{
      {0, {0, 0, 0, 0}},
      {ids::kStatelessMessageWriterBit, {0, 0, 0, 0}},
      {ids::kStatelessMessageWriterBit | ids::kStatelessMessageReaderBit, {1, 1, 0, 0}},
      {ids::kVolatileSecureWriterBit | ids::kVolatileSecureReaderBit, {0, 0, 1, 1}},
      {ids::kStatelessMessageReaderBit | ids::kVolatileSecureWriterBit | ids::kVolatileSecureReaderBit, {0, 0, 1, 1}},
      {ids::kStatelessMessageWriterBit | ids::kVolatileSecureReaderBit, {0, 0, 0, 0}},
      {kAllSecurityEndpoints | 0x3C3F, {1, 1, 1, 1}},
  };
  for (const auto& c : cases) {
    // A fresh stack per case keeps counts from one case leaking into the next.
    SecurityBuiltinStack stack(prefix_of(kLocal), {0x01, 0xF0});
    stack.handle_remote_endpoints(announcement(kRemote, c.set));
    EXPECT_EQ(endpoints_of(stack), c.expected) << std::hex << c.set;
  }
}

TEST(SecurityStack, NamesTheRemoteEndpointsByTheAnnouncingHeader) {
  SecurityBuiltinStack stack(prefix_of(kLocal), {0x01, 0xF0});
  auto heard = announcement(kRemote, kAllSecurityEndpoints);
  // The announced GUID prefix is changed while the datagram's sender stays kRemote, so every proxy
  // GUID below must carry kRemote's prefix.
  heard.data.guid.prefix = prefix_of(9);  // the header's prefix counts, not the announced one
  stack.handle_remote_endpoints(heard);

  const auto remote = prefix_of(kRemote);
  EXPECT_EQ(stack.stateless_writer.reader_proxies().at(0).guid, (Guid{remote, ids::kStatelessMessageReader}));
  EXPECT_EQ(stack.stateless_reader.writer_proxies().at(0).guid, (Guid{remote, ids::kStatelessMessageWriter}));
  const auto& reader_proxy = stack.volatile_writer.reader_proxies().at(0);
  EXPECT_EQ(reader_proxy.guid, (Guid{remote, ids::kVolatileSecureReader}));
  // A new volatile reader proxy starts with nothing acknowledged and nothing sent.
  EXPECT_EQ(reader_proxy.acked_sn, 0);
  EXPECT_EQ(reader_proxy.highest_sent_sn, 0);
  EXPECT_EQ(reader_proxy.representation, trellic_rtps::reader_proxy::kRepresentationXcdr2);
  const auto& writer_proxy = stack.volatile_reader.reliable_reader().writers().at(0).proxy;
  EXPECT_EQ(writer_proxy.guid, (Guid{remote, ids::kVolatileSecureWriter}));
  // First 1 and last 0 form an empty range: nothing is known to be available from the remote
  // writer yet.
  EXPECT_EQ(writer_proxy.first_available_sn, 1);
  EXPECT_EQ(writer_proxy.last_available_sn, 0);
}

// Each case lists the expected unicast locators in order of preference. Multicast locators stay
// empty in every case, including the case where no locator is given.
TEST(SecurityStack, AddressesTheMetatrafficLocatorElseTheDefaultElseNone) {
  const Locator meta = Locator::udp_v4({10, 0, 0, 1}, 7411);
  const Locator user = Locator::udp_v4({10, 0, 0, 1}, 7412);
  struct Case {
    std::optional<Locator> metatraffic;
    std::optional<Locator> default_unicast;
    std::vector<Locator> expected;
  };
  const std::vector<Case> cases{
      {meta, user, {meta}},
      {std::nullopt, user, {user}},
      {std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SecurityBuiltinStack stack(prefix_of(kLocal), {0x01, 0xF0});
    auto heard = announcement(kRemote, kAllSecurityEndpoints);
    heard.data.metatraffic_unicast_locator = c.metatraffic;
    heard.data.default_unicast_locator = c.default_unicast;
    stack.handle_remote_endpoints(heard);
    for (const auto& proxy : stack.stateless_writer.reader_proxies()) {
      EXPECT_EQ(proxy.unicast_locators, c.expected);
      EXPECT_TRUE(proxy.multicast_locators.empty());
    }
    for (const auto& proxy : stack.stateless_reader.writer_proxies()) EXPECT_EQ(proxy.unicast_locators, c.expected);
    for (const auto& proxy : stack.volatile_writer.reader_proxies()) EXPECT_EQ(proxy.unicast_locators, c.expected);
    for (const auto& state : stack.volatile_reader.reliable_reader().writers()) {
      EXPECT_EQ(state.proxy.unicast_locators, c.expected);
      EXPECT_TRUE(state.proxy.multicast_locators.empty());
    }
  }
}

TEST(SecurityStack, IgnoresItsOwnAnnouncement) {
  SecurityBuiltinStack stack(prefix_of(kLocal), {0x01, 0xF0});
  auto own = announcement(kRemote, kAllSecurityEndpoints);
  // The sender equals the local prefix, so the announcement is dropped and all four counts stay
  // zero.
  own.sender = prefix_of(kLocal);
  stack.handle_remote_endpoints(own);
  EXPECT_EQ(endpoints_of(stack), (Endpoints{0, 0, 0, 0}));
}

TEST(SecurityStack, ReplacesARepeatedParticipantAndAppendsANewOne) {
  // The stack already knows kRemote once, so a second announcement from it must keep the counts at
  // one.
  SecurityBuiltinStack stack = stack_knowing_remote();
  auto moved = announcement(kRemote, kAllSecurityEndpoints);
  const Locator new_home = Locator::udp_v4({10, 0, 0, 9}, 9000);
  moved.data.metatraffic_unicast_locator = new_home;
  stack.handle_remote_endpoints(moved);
  // The counts stay at one and index 0 now holds the moved locator, so the entry was replaced in
  // place rather than appended.
  EXPECT_EQ(endpoints_of(stack), (Endpoints{1, 1, 1, 1}));
  EXPECT_EQ(stack.stateless_writer.reader_proxies()[0].unicast_locators, std::vector<Locator>{new_home});
  EXPECT_EQ(stack.stateless_reader.writer_proxies()[0].unicast_locators, std::vector<Locator>{new_home});
  EXPECT_EQ(stack.volatile_writer.reader_proxies()[0].unicast_locators, std::vector<Locator>{new_home});

  // A different prefix is appended after the existing entry: index 0 stays kRemote and index 1 is
  // the new participant.
  stack.handle_remote_endpoints(announcement(3, kAllSecurityEndpoints));
  EXPECT_EQ(endpoints_of(stack), (Endpoints{2, 2, 2, 2}));
  EXPECT_EQ(stack.stateless_writer.reader_proxies()[0].guid.prefix, prefix_of(kRemote));
  EXPECT_EQ(stack.stateless_writer.reader_proxies()[1].guid.prefix, prefix_of(3));
}

TEST(SecurityStack, PollSendsTheWritersTrafficThenTheReadersAcknowledgements) {
  SecurityBuiltinStack stack = stack_knowing_remote();
  const std::vector<std::uint8_t> sample{0x00, 0x01, 0x00, 0x00};
  // The write gives the volatile writer SN 1, so the first heartbeat must announce last_sn 1.
  ASSERT_TRUE(stack.volatile_writer.write(sample).has_value());

  const auto first = stack.poll(RuntimeTime(0ms));
  ASSERT_TRUE(first.has_value());
  ASSERT_EQ(first->size(), 2u);
  using Kinds = std::vector<std::vector<std::string>>;
  // Each datagram holds one submessage: the writer's heartbeat comes first, then the reader's
  // acknowledgement.
  EXPECT_EQ(kinds_of(*first), (Kinds{{"HEARTBEAT"}, {"ACKNACK"}}));
  const auto heartbeat = only<sm::HeartbeatSubmessage>((*first)[0]);
  EXPECT_EQ(heartbeat.writer_id, ids::kVolatileSecureWriter);
  EXPECT_EQ(heartbeat.last_sn, 1);
  const auto acknack = only<sm::AckNackSubmessage>((*first)[1]);
  EXPECT_EQ(acknack.reader_id, ids::kVolatileSecureReader);
  EXPECT_EQ(acknack.writer_id, ids::kVolatileSecureWriter);
  for (const auto& datagram : *first) {
    EXPECT_EQ(*datagram.targets, std::vector<Locator>{*announcement(kRemote, 0).data.metatraffic_unicast_locator});
  }

  // Nothing is due again at once; the next heartbeat after its period.
  const auto second = stack.poll(RuntimeTime(1ms));
  // One millisecond later nothing is due yet.
  ASSERT_TRUE(second.has_value());
  EXPECT_TRUE(second->empty());
  // At 101 ms only the writer's heartbeat is due again.
  const auto third = stack.poll(RuntimeTime(101ms));
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(kinds_of(*third), (Kinds{{"HEARTBEAT"}}));
}

}  // namespace
}  // namespace trellic_discovery::security::testing
