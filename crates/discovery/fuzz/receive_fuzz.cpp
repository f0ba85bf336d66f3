// The discovery receive path on arbitrary datagrams: participant discovery,
// writer liveliness and a SEDP stack that already knows the sending
// participant (prefix 01 0F 02 00 .. 00 02) take every input, then tick. The
// endpoints cache must stay consistent and every answer must decode; removing
// the participants leaves nothing of them behind.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "trellic/discovery/sedp/stack.hpp"
#include "trellic/discovery/spdp/participants_cache.hpp"
#include "trellic/discovery/spdp/reader.hpp"
#include "trellic/discovery/liveliness/wlp.hpp"
#include "trellic/rtps/wire/datagram.hpp"
#include "trellic/discovery/testing/received_datagram.hpp"

namespace {

using namespace std::chrono_literals;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::wire_types::GuidPrefix;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

GuidPrefix prefix_of(std::uint8_t id) { return GuidPrefix{{0x01, 0x0F, id, 0, 0, 0, 0, 0, 0, 0, 0, id}}; }

template <typename Table>
void require_consistent(const Table& entries, const auto& by_participant) {
  std::size_t pairs = 0;
  for (const auto& [prefix, seen] : by_participant) {
    for (const auto& [at, guid] : seen) {
      ++pairs;
      const auto entry = entries.find(guid);
      require(guid.prefix == prefix && entry != entries.end() && entry->second.last_seen == at);
    }
  }
  require(pairs == entries.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  trellic_discovery::sedp::stack::SedpStack sedp(prefix_of(1), {0x01, 0xF0});
  trellic_rtps::participant_data::ParticipantBuiltinTopicData remote;
  remote.guid.prefix = prefix_of(2);
  remote.builtin_endpoint_set = 0x3C3F;
  remote.metatraffic_unicast_locator = trellic_rtps::wire_types::Locator::udp_v4({127, 0, 0, 1}, 7412);
  sedp.on_participant_discovered(remote);

  trellic_discovery::spdp::DiscoveredParticipantsCache participants;
  const auto read = trellic_discovery::testing::spdp_reads(bytes);
  require(!read || read->size() <= 1);
  if (read && !read->empty() && read->front()) {
    if (const auto* announcement = std::get_if<trellic_discovery::spdp::SpdpAnnouncement>(&*read->front())) {
      if (participants.insert({announcement->data, announcement->sender, announcement->vendor_id}, RuntimeTime(0s))
              .is_new) {
        sedp.on_participant_discovered(announcement->data);
      }
    }
  }
  trellic_discovery::wlp::WlpEndpoint wlp(prefix_of(1), 1s);
  (void)trellic_discovery::testing::wlp_receives(wlp, bytes, RuntimeTime(0s));

  // Twice: the second pass sees the state the first one left.
  for (const auto now : {RuntimeTime(0s), RuntimeTime(1s)}) {
    (void)trellic_discovery::testing::sedp_receives(sedp, bytes, now);
    require_consistent(sedp.endpoints.publications(), sedp.endpoints.publications_by_participant());
    require_consistent(sedp.endpoints.subscriptions(), sedp.endpoints.subscriptions_by_participant());
    auto produced = sedp.tick(now);
    if (!produced) continue;
    for (const auto& datagram : *produced) require(trellic_rtps::datagram::decode_datagram(datagram.bytes).has_value());
  }
  // Every participant goes, by lease or by departure: nothing of it is left.
  for (const auto& prefix : participants.expired(RuntimeTime(1000s))) {
    require(participants.remove(prefix));
    sedp.on_participant_removed(prefix);
    require(!sedp.endpoints.publications_by_participant().contains(prefix));
    require(!sedp.endpoints.bytes_by_participant().contains(prefix));
  }
  sedp.on_participant_removed(prefix_of(2));
  require(!sedp.endpoints.publications_by_participant().contains(prefix_of(2)));
  require_consistent(sedp.endpoints.publications(), sedp.endpoints.publications_by_participant());
  require_consistent(sedp.endpoints.subscriptions(), sedp.endpoints.subscriptions_by_participant());
  return 0;
}
