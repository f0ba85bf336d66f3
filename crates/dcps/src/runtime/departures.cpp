// Local endpoints and the participant leaving: the slot of a destroyed
// writer or reader goes and SEDP announces the endpoint as disposed and
// unregistered; at shutdown every remaining endpoint is announced so, and
// then the participant itself through SPDP, once, before the sockets close.

#include <iterator>
#include <optional>
#include <vector>

#include "receive/sample_delivery.hpp"
#include "runtime/datagram_sending.hpp"
#include "runtime/runtime_core.hpp"

namespace trellic_dcps::runtime {

namespace {

using trellic_rtps::message_builder::OutboundDatagram;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::Locator;

// The slot taken out of map, or none.
template <typename Map>
std::optional<typename Map::mapped_type> take_slot(OrderedRwLock<Map>& map, const EntityId& id) {
  auto write = map.write();
  if (!write) return std::nullopt;
  const auto it = (*write)->find(id);
  if (it == (*write)->end()) return std::nullopt;
  auto slot = std::move(it->second);
  (*write)->erase(it);
  return slot;
}

template <typename Map>
std::vector<EntityId> ids_of(OrderedRwLock<Map>& map) {
  std::vector<EntityId> ids;
  auto read = map.read();
  if (!read) return ids;
  for (const auto& [id, slot] : **read) ids.push_back(id);
  return ids;
}

}  // namespace

void RuntimeCore::unindex_local_endpoint(const EntityId& id, bool is_writer) {
  auto topics = local_topics_.write();
  if (!topics) return;
  auto& by_topic = is_writer ? (*topics)->writers : (*topics)->readers;
  for (auto it = by_topic.begin(); it != by_topic.end();) {
    std::erase(it->second, id);
    it = it->second.empty() ? by_topic.erase(it) : std::next(it);
  }
}

void RuntimeCore::announce_endpoint_departure(const Guid& endpoint, bool is_writer) {
  std::vector<OutboundDatagram> datagrams;
  {
    auto sedp = sedp_.lock();
    if (!sedp) return;
    auto written = is_writer ? (*sedp)->publications_writer.announce_departure(endpoint)
                             : (*sedp)->subscriptions_writer.announce_departure(endpoint);
    if (written) datagrams = std::move(*written);
  }
  send_datagrams(sockets_.multicast_tx, datagrams);
}

bool RuntimeCore::destroy_user_writer(const EntityId& writer) {
  if (!take_slot(user_writers_, writer)) return false;
  unindex_local_endpoint(writer, true);
  announce_endpoint_departure(Guid{guid_prefix_, writer}, true);
  return true;
}

bool RuntimeCore::destroy_user_reader(const EntityId& reader) {
  const auto slot_ref = take_slot(user_readers_, reader);
  if (!slot_ref) return false;
  // Its writers stay: what it waited for in vain is lost to it, and said so;
  // what it received behind that enters the channel, whose receiving end
  // outlives the slot, as when a writer leaves.
  if (auto slot = (*slot_ref)->lock()) {
    std::vector<trellic_rtps::reliable_reader::DeliveredSample> released;
    (*slot)->reader.count_stalled_on_leaving(now(), released);
    if (!released.empty()) {
      std::vector<UserSample> spares;
      std::vector<UserSample> samples;
      append_user_samples(released, (*slot)->writer_strengths, spares, samples);
      send_to_channel((*slot)->reader.reliable(), (*slot)->sample_tx, samples);
    }
  }
  unindex_local_endpoint(reader, false);
  matched_readers_.forget_reader(reader);
  announce_endpoint_departure(Guid{guid_prefix_, reader}, false);
  return true;
}

void RuntimeCore::announce_departure() {
  for (const EntityId& writer : ids_of(user_writers_)) announce_endpoint_departure(Guid{guid_prefix_, writer}, true);
  for (const EntityId& reader : ids_of(user_readers_)) announce_endpoint_departure(Guid{guid_prefix_, reader}, false);

  // Where the beacons go and to every peer known by address, so that peers
  // whose multicast does not reach us hear it as well; muted ones hear nothing.
  std::vector<Locator> targets = sockets_.spdp_destinations;
  for (const auto& participant : discovered_participants()) {
    if (participant.contact.muted()) continue;
    if (const auto locator = trellic_discovery::spdp::unicast_metatraffic_locator(participant.data))
      targets.push_back(*locator);
  }
  auto beacon = beacon_.lock();
  if (!beacon) return;
  const auto datagram = (*beacon)->serialize_departure();
  if (!datagram) return;
  for (const Locator& target : targets) (void)sockets_.multicast_tx.send(target, *datagram);
}

}  // namespace trellic_dcps::runtime
