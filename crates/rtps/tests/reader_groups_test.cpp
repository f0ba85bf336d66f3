/*
 * Tests how readers are grouped so that one datagram can serve several of them. Readers reached
 * through the same multicast locator, or through the same unicast address, form a group only if
 * they also share their representation and datagram size. A reader left alone forms no group.
 * groups_of builds the proxies and turns the groups into text so each case compares one string.
 */
#include "trellic/rtps/endpoints/reader_groups.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using trellic_rtps::reader_groups::group_readers;
using trellic_rtps::reader_groups::RouteSize;
using trellic_rtps::reader_proxy::ReaderProxy;
using trellic_rtps::wire_types::Locator;

namespace {

const Locator kGroup = Locator::udp_v4({239, 255, 0, 1}, 7401);

// One test reader. A max_datagram of 0 is passed to the proxy as is, and every reader left at 0
// groups with the others.
struct Reader {
  std::uint8_t host;  // unicast 127.0.0.host
  bool multicast;
  std::int16_t representation = 2;
  std::uint64_t max_datagram = 0;
};

// "0,2@239|1,3@127.0.0.4" style: members and the first target's address, per group.
std::string groups_of(const std::vector<Reader>& readers, const RouteSize& route = {}) {
  std::vector<ReaderProxy> proxies;
  for (const Reader& r : readers) {
    ReaderProxy proxy;
    proxy.unicast_locators = {Locator::udp_v4({127, 0, 0, r.host}, 7411)};
    if (r.multicast) proxy.multicast_locators = {kGroup};
    proxy.representation = r.representation;
    proxy.max_datagram = r.max_datagram;
    proxies.push_back(proxy);
  }
  std::string text;
  for (const auto& group : group_readers(proxies, 1472, route)) {
    if (!text.empty()) text += "|";
    for (std::size_t i = 0; i < group.members.size(); ++i) {
      text += (i == 0 ? "" : ",") + std::to_string(group.members[i]);
    }
    text += "@" + std::to_string(group.targets->front().address[12]) + "." +
            std::to_string(group.targets->front().address[15]);
  }
  return text;
}

}  // namespace

TEST(ReaderGroups, ReadersShareWhatOneDatagramReachesAlike) {
  struct Case {
    const char* name;
    std::vector<Reader> readers;
    const char* groups;
  };
  // With multicast, readers on different hosts group behind 239.1. Readers of one participant
  // sharing a unicast address group at that address. A reader that differs in representation or
  // datagram size is left out, and since it is then alone it appears in no group.
  const Case cases[] = {
      {"three hosts behind the group", {{2, true}, {3, true}, {4, true}}, "0,1,2@239.1"},
      {"one reader alone is no group", {{2, true}, {3, false}}, ""},
      {"one participant's readers at its own address", {{2, true}, {2, true}}, "0,1@127.2"},
      {"the same without multicast", {{2, false}, {3, false}, {2, false}}, "0,2@127.2"},
      {"another representation apart", {{2, true}, {3, true, 0}, {4, true}}, "0,2@239.1"},
      {"another datagram size apart", {{2, true}, {3, true, 2, 65507}, {4, true}}, "0,2@239.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(groups_of(c.readers), c.groups) << c.name;

  // Readers whose routes carry large datagrams share a multicast route only
  // when it carries them too (fragments of shared samples and of repairs
  // must have one size).
  const std::vector<Reader> wide{{2, true, 2, 65507}, {3, true, 2, 65507}};
  // The route function reports the datagram size a route carries. At 1472 the two wide readers
  // stay apart; at 65507 they share the multicast group.
  EXPECT_EQ(groups_of(wide, [](auto) { return std::uint64_t{1472}; }), "");
  EXPECT_EQ(groups_of(wide, [](auto) { return std::uint64_t{65507}; }), "0,1@239.1");
}
