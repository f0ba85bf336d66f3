#include "trellic/rtps/address_rule/participant_sources.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <optional>
#include <thread>
#include <vector>

#include "trellic/rtps/address_rule/host_addresses.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"
#include "trellic/rtps/address_rule/shared_words.hpp"

namespace {

using trellic_rtps::host_addresses::set_host_addresses;
using trellic_rtps::metrics::Refusal;
using trellic_rtps::participant_sources::ParticipantSources;
using trellic_rtps::participant_sources::Verdict;
using trellic_rtps::wire_types::Locator;

Locator v4(std::array<std::uint8_t, 4> ip, std::uint32_t port = 7410) { return Locator::udp_v4(ip, port); }

Locator v6(std::array<std::uint8_t, 16> address, std::uint32_t port) {
  Locator locator;
  locator.kind = 2;
  locator.port = port;
  locator.address = address;
  return locator;
}

Locator mapped_v6(std::array<std::uint8_t, 4> ip, std::uint32_t port) {
  return v6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, ip[0], ip[1], ip[2], ip[3]}, port);
}

// This host, as the runtime lists it: loopback and one more interface. Set
// for a test's life, none after it.
class OnThisHost : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::vector<std::array<std::uint8_t, 4>> addresses{{127, 0, 0, 1}, {10, 9, 0, 1}};
    set_host_addresses(addresses);
  }
  void TearDown() override { set_host_addresses({}); }
};

std::uint64_t refused(Refusal cause) {
  return trellic_rtps::metrics::refusals()[static_cast<std::size_t>(cause)];
}

TEST(ParticipantSources, AnAnnouncedAddressAtAnyPortOrInMappedFormIsTheParticipantsOwn) {
  const std::vector<Locator> announced{v4({127, 0, 0, 1}, 7410), mapped_v6({10, 1, 2, 3}, 7411)};
  const ParticipantSources sources{announced};
  struct Case {
    Locator from;
    bool own;
  };
  const std::vector<Case> cases{
      {v4({127, 0, 0, 1}, 7410), true},   // the locator itself
      {v4({127, 0, 0, 1}, 40000), true},  // another socket of the same host
      {mapped_v6({127, 0, 0, 1}, 1), true},
      {v4({10, 1, 2, 3}, 5), true},  // announced in mapped form, heard as IPv4
      {v4({127, 0, 0, 3}, 7410), false},
      {v6({0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 127, 0, 0, 1}, 7410), false},  // not a mapped address
  };
  for (const auto& c : cases) EXPECT_EQ(sources.announced(c.from), c.own) << c.from.port;
}

// The rule for each kind of address, for a participant first heard (or not)
// from first, then judged on a datagram from from. No address of this host
// is listed here: the host's own cases follow.
TEST(ParticipantSources, ADatagramSpeaksForAParticipantFromItsOwnAddressOrWhileNothingIsProven) {
  const Locator own = v4({10, 0, 0, 1});
  const std::vector<Locator> announced{own, v4({10, 0, 0, 2}, 7600)};
  struct Case {
    const char* name;
    std::vector<Locator> announced;
    std::optional<Locator> first;  // none: not heard before
    std::optional<Locator> from;
    Verdict verdict;
  };
  const std::vector<Case> cases{
      {"its own address, another port", announced, std::nullopt, v4({10, 0, 0, 1}, 50000), Verdict::kOwn},
      {"its second address", announced, own, v4({10, 0, 0, 2}, 1), Verdict::kOwn},
      {"another address, never heard from its own (a multi-homed host)", announced, std::nullopt,
       v4({10, 0, 0, 7}), Verdict::kUnproven},
      {"another address, heard only from others", announced, v4({10, 0, 0, 8}), v4({10, 0, 0, 7}),
       Verdict::kUnproven},
      {"another address, once heard from its own", announced, own, v4({10, 0, 0, 7}), Verdict::kStranger},
      {"no address known (fed directly)", announced, own, std::nullopt, Verdict::kNoAddress},
      {"anything, when it announced none", {}, v4({10, 0, 0, 7}), v4({10, 0, 0, 9}), Verdict::kUnproven},
      // Addresses anyone can send from speak for no one, whatever was heard
      // before and whatever was announced.
      {"0.0.0.0, never heard from its own", announced, std::nullopt, v4({0, 0, 0, 0}), Verdict::kNoSource},
      {"0.0.0.0, when it announced none", {}, std::nullopt, v4({0, 0, 0, 0}, 0), Verdict::kNoSource},
      {"the limited broadcast", announced, std::nullopt, v4({255, 255, 255, 255}), Verdict::kNoSource},
      {"a multicast address", announced, std::nullopt, v4({239, 255, 0, 1}), Verdict::kNoSource},
      {"0.0.0.0 in mapped form", announced, own, mapped_v6({0, 0, 0, 0}, 7), Verdict::kNoSource},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParticipantSources sources{c.announced};
    if (c.first) (void)sources.judge(c.first);
    EXPECT_EQ(sources.would_judge(c.from), c.verdict);
    EXPECT_EQ(sources.judge(c.from), c.verdict);
  }
}

// A peer on this host (10.9.0.1 and 127.0.0.1 are its interfaces' addresses)
// sends from any of them: some stacks announce 10.9.0.1 and send to
// a peer on their own host from 127.0.0.1; multicast leaves by whichever
// interface the route picks. Each guard stands beside the real case it
// resembles.
TEST_F(OnThisHost, EveryAddressOfThisHostSpeaksForAParticipantThatAnnouncedOne) {
  const Locator on_link = v4({10, 9, 0, 1});
  struct Case {
    const char* name;
    std::vector<Locator> announced;
    Locator from;
    Verdict verdict;
  };
  const std::vector<Case> cases{
      {"announced the second interface, sends from loopback", {on_link}, v4({127, 0, 0, 1}, 40000), Verdict::kOwn},
      {"announced loopback, sends from the second interface", {v4({127, 0, 0, 1})}, on_link, Verdict::kOwn},
      // A loopback address is reachable from this host alone, whether or not
      // an interface lists it.
      {"announced a loopback address no interface holds, sends from loopback's", {v4({127, 0, 0, 2})},
       v4({127, 0, 0, 1}, 40000), Verdict::kOwn},
      // Guards: loopback addresses no interface holds, a neighbour on the
      // link, and this host's addresses for a participant elsewhere.
      {"announced this host, from a loopback address no interface holds", {on_link}, v4({127, 0, 0, 3}),
       Verdict::kStranger},
      {"announced a loopback address, from another no interface holds", {v4({127, 0, 0, 2})}, v4({127, 0, 0, 3}),
       Verdict::kStranger},
      {"announced this host, from a neighbour on the link", {on_link}, v4({10, 9, 0, 2}), Verdict::kStranger},
      {"announced another host, from this host's loopback", {v4({10, 9, 0, 2})}, v4({127, 0, 0, 1}),
       Verdict::kStranger},
      {"announced another host, from its own address", {v4({10, 9, 0, 2})}, v4({10, 9, 0, 2}, 1), Verdict::kOwn},
      {"announced this host, from 0.0.0.0", {on_link}, v4({0, 0, 0, 0}), Verdict::kNoSource},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParticipantSources sources{c.announced};
    ASSERT_EQ(sources.judge(c.announced.front()), Verdict::kOwn);
    EXPECT_EQ(sources.judge(c.from), c.verdict);
  }
  // A host address counts once the runtime lists it: an interface that
  // comes up later.
  ParticipantSources later{std::vector<Locator>{v4({192, 168, 5, 5})}};
  ASSERT_EQ(later.judge(v4({192, 168, 5, 5})), Verdict::kOwn);
  EXPECT_EQ(later.judge(v4({127, 0, 0, 1})), Verdict::kStranger);
  const std::vector<std::array<std::uint8_t, 4>> grown{{127, 0, 0, 1}, {192, 168, 5, 5}};
  set_host_addresses(grown);
  EXPECT_TRUE(later.on_this_host());
  EXPECT_EQ(later.judge(v4({127, 0, 0, 1})), Verdict::kOwn);
}

// A participant heard from this host's loopback alone counts as heard from
// its own: a stranger on the link is refused from then on.
TEST_F(OnThisHost, AParticipantOnThisHostHeardFromAnyOfItsAddressesRefusesStrangers) {
  ParticipantSources sources{std::vector<Locator>{v4({10, 9, 0, 1})}};
  EXPECT_EQ(sources.judge(v4({10, 9, 0, 2})), Verdict::kUnproven);
  EXPECT_EQ(sources.judge(v4({127, 0, 0, 1})), Verdict::kOwn);
  EXPECT_TRUE(sources.heard_from_own());
  EXPECT_EQ(sources.judge(v4({10, 9, 0, 2})), Verdict::kStranger);
}

// An announcement replaces the addresses: the old ones no longer speak for
// it, and what was heard stays.
TEST(ParticipantSources, ReplacingTheAddressesKeepsWhatWasHeardAndIsBounded) {
  ParticipantSources sources{std::vector<Locator>{v4({10, 0, 0, 1})}};
  ASSERT_EQ(sources.judge(v4({10, 0, 0, 1})), Verdict::kOwn);
  sources.replace(std::vector<Locator>{v4({10, 0, 0, 2}), v4({0, 0, 0, 0}), v4({239, 255, 0, 1})});
  EXPECT_TRUE(sources.heard_from_own());
  EXPECT_EQ(sources.judge(v4({10, 0, 0, 2})), Verdict::kOwn);
  EXPECT_EQ(sources.judge(v4({10, 0, 0, 1})), Verdict::kStranger);

  std::vector<Locator> many;
  for (std::uint8_t i = 1; i <= 40; ++i) many.push_back(v4({10, 1, 0, i}));
  many.push_back(v4({10, 1, 0, 1}, 7411));  // a duplicate address
  sources.replace(many);
  EXPECT_TRUE(sources.announced(v4({10, 1, 0, ParticipantSources::kMaxAddresses})));
  EXPECT_FALSE(sources.announced(v4({10, 1, 0, ParticipantSources::kMaxAddresses + 1})));
}

// Judged here, one from 0.0.0.0 is a submessage that does not speak for the
// participant: the no-source series counts datagrams the receive path
// refuses whole, before any judgement.
TEST(ParticipantSources, ARefusalIsCountedByItsCause) {
  const auto stranger_before = refused(Refusal::kStrangerAddress);
  const auto no_source_before = refused(Refusal::kNoSourceAddress);
  ParticipantSources sources{std::vector<Locator>{v4({10, 0, 0, 1})}};
  for (const auto& from : {v4({10, 0, 0, 1}), v4({10, 0, 0, 5}), v4({0, 0, 0, 0}), v4({10, 0, 0, 1}, 1)}) {
    trellic_rtps::participant_sources::count_if_refused(sources.judge(from));
  }
  EXPECT_EQ(refused(Refusal::kStrangerAddress) - stranger_before, 2u);
  EXPECT_EQ(refused(Refusal::kNoSourceAddress) - no_source_before, 0u);
}

// Threads read the list while another replaces it: each read sees one list
// whole, never a mix of two.
TEST(SharedWords, AReadOverlappingAReplacementSeesOneListWhole) {
  constexpr std::size_t kN = 16;
  trellic_rtps::shared_words::SharedWords<kN> words;
  const std::vector<std::uint32_t> long_list(kN, 7);
  const std::vector<std::uint32_t> short_list{9, 9, 9};
  words.assign(long_list);
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 200'000 && !stop.load(); ++i) words.assign(i % 2 == 0 ? short_list : long_list);
  });
  std::size_t mixed = 0;
  for (int i = 0; i < 200'000; ++i) {
    std::array<std::uint32_t, kN> copy{};
    const std::size_t count = words.copy(copy);
    const std::uint32_t first = copy[0];
    const bool whole = (count == kN && first == 7) || (count == 3 && first == 9);
    bool uniform = true;
    for (std::size_t k = 0; k < count; ++k) uniform = uniform && copy[k] == first;
    if (!whole || !uniform) ++mixed;
  }
  stop.store(true);
  writer.join();
  EXPECT_EQ(mixed, 0u);
}

}  // namespace
