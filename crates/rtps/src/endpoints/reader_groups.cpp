#include "trellic/rtps/endpoints/reader_groups.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <tuple>

namespace trellic_rtps::reader_groups {

namespace {

using Locators = std::vector<wire_types::Locator>;

// Where one datagram reaches the reader together with others.
const Locators& shared_locators(const ReaderProxy& proxy) {
  return proxy.multicast_locators.empty() ? proxy.unicast_locators : proxy.multicast_locators;
}

}  // namespace

std::vector<ReaderGroup> group_readers(std::span<const ReaderProxy> proxies, std::uint64_t writer_mtu,
                                       const RouteSize& route_size) {
  // The datagram size a reader is sent: only a route wider than the
  // writer's mtu changes it.
  const auto datagram_size = [&](const ReaderProxy& proxy) { return std::max(proxy.max_datagram, writer_mtu); };
  // Locators, representation, datagram size.
  using Key = std::tuple<Locators, std::int16_t, std::uint64_t>;
  std::map<Key, std::vector<std::size_t>> by_key;
  for (std::size_t i = 0; i < proxies.size(); ++i) {
    const Locators& locators = shared_locators(proxies[i]);
    if (locators.empty()) continue;
    by_key[Key{locators, proxies[i].representation, datagram_size(proxies[i])}].push_back(i);
  }
  std::vector<ReaderGroup> groups;
  for (auto& [key, members] : by_key) {
    if (members.size() < 2) continue;
    const ReaderProxy& first = proxies[members.front()];
    const bool one_unicast = !first.unicast_locators.empty() &&
                             std::all_of(members.begin(), members.end(), [&](std::size_t i) {
                               return proxies[i].unicast_locators == first.unicast_locators;
                             });
    const Locators& targets = one_unicast ? first.unicast_locators : std::get<0>(key);
    if (!one_unicast) {
      const std::uint64_t route = route_size ? route_size(targets) : 0;
      if (std::max(route, writer_mtu) < std::get<2>(key)) continue;
    }
    ReaderGroup group;
    group.targets = std::make_shared<const Locators>(targets);
    group.members = std::move(members);
    groups.push_back(std::move(group));
  }
  // In proxy order, so that sending order does not depend on addresses.
  std::sort(groups.begin(), groups.end(),
            [](const ReaderGroup& a, const ReaderGroup& b) { return a.members.front() < b.members.front(); });
  return groups;
}

}  // namespace trellic_rtps::reader_groups
