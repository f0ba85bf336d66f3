// Two participants' discovery state wired together through an in-memory
// channel that can lose datagrams: beacons make them known to each other,
// then their SEDP stacks exchange announcements by ticking.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <variant>
#include <vector>

#include "trellic/discovery/builtin_entity_ids.hpp"
#include "trellic/discovery/departure/departure.hpp"
#include "trellic/discovery/sedp/stack.hpp"
#include "trellic/discovery/spdp/beacon.hpp"
#include "trellic/discovery/spdp/participants_cache.hpp"
#include "trellic/discovery/spdp/reader.hpp"
#include "trellic/discovery/testing/discovery_fixtures.hpp"
#include "trellic/discovery/testing/received_datagram.hpp"
#include "trellic/rtps/wire/datagram.hpp"

namespace {

using namespace std::chrono_literals;
using trellic_discovery::sedp::stack::SedpStack;
using trellic_discovery::spdp::DiscoveredParticipantsCache;
using trellic_discovery::spdp::SpdpBeacon;
using trellic_discovery::testing::endpoint_of;
using trellic_discovery::testing::metatraffic_locator;
using trellic_discovery::testing::participant;
using trellic_discovery::testing::prefix_of;
using trellic_discovery::testing::publication;
using trellic_discovery::testing::sedp_receives;
using trellic_discovery::testing::spdp_reads;
using trellic_discovery::testing::subscription;
using trellic_rtps::message_builder::OutboundDatagram;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::wire_types::EntityKind;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::Locator;
using trellic_rtps::wire_types::SequenceNumber;
namespace ids = trellic_discovery::builtin_entity_ids;
namespace sm = trellic_rtps::submessages;

// One participant's discovery state, driven the way the runtime drives it.
struct Node {
  explicit Node(std::uint8_t id)
      : beacon(participant(id)), sedp(prefix_of(id), {0x01, 0xF0}), locator(metatraffic_locator(id)) {}

  // Participant discovery for one received beacon.
  void on_beacon(const std::vector<std::uint8_t>& bytes) {
    const auto read = spdp_reads(bytes);
    ASSERT_TRUE(read.has_value() && read->size() == 1 && read->front().has_value());
    const auto* announcement = std::get_if<trellic_discovery::spdp::SpdpAnnouncement>(&*read->front());
    ASSERT_NE(announcement, nullptr);
    if (announcement->sender == sedp.local_prefix) return;
    if (participants.insert({announcement->data, announcement->sender, announcement->vendor_id}, RuntimeTime(0s))
            .is_new) {
      sedp.on_participant_discovered(announcement->data);
    }
  }

  SpdpBeacon beacon;
  DiscoveredParticipantsCache participants;
  SedpStack sedp;
  Locator locator;
};

// Carries datagrams to the node listening on each target, unless drop says
// the datagram is lost. Every datagram offered is logged, lost or not.
class LossyChannel {
 public:
  struct Offered {
    Locator target;
    std::vector<std::uint8_t> bytes;
    bool lost;
  };

  LossyChannel(std::vector<Node*> nodes, std::function<bool(const std::vector<std::uint8_t>&)> drop)
      : nodes_(std::move(nodes)), drop_(std::move(drop)) {}

  void carry(const std::vector<OutboundDatagram>& datagrams, RuntimeTime now) {
    for (const auto& datagram : datagrams) {
      for (const auto& target : *datagram.targets) {
        const bool lost = drop_(datagram.bytes);
        log_.push_back({target, datagram.bytes, lost});
        if (lost) continue;
        for (Node* node : nodes_) {
          if (node->locator == target) {
            ASSERT_TRUE(sedp_receives(node->sedp, datagram.bytes, now).has_value());
          }
        }
      }
    }
  }

  // Beacons go to everyone, lossless here.
  void exchange_beacons() {
    for (Node* from : nodes_) {
      const auto bytes = from->beacon.serialize();
      ASSERT_TRUE(bytes.has_value());
      for (Node* to : nodes_) to->on_beacon(*bytes);
    }
  }

  // Ticks every node every 5 ms of simulated time until done() or the limit.
  RuntimeTime run_until(const std::function<bool()>& done, RuntimeTime start, RuntimeTime limit) {
    RuntimeTime now = start;
    for (; now <= limit && !done(); now += 5ms) {
      for (Node* node : nodes_) {
        auto produced = node->sedp.tick(now);
        EXPECT_TRUE(produced.has_value());
        if (produced) carry(*produced, now);
      }
    }
    return now;
  }

  const std::vector<Offered>& log() const { return log_; }

 private:
  std::vector<Node*> nodes_;
  std::function<bool(const std::vector<std::uint8_t>&)> drop_;
  std::vector<Offered> log_;
};

bool carries_sedp_data(const std::vector<std::uint8_t>& bytes) {
  const auto decoded = trellic_rtps::datagram::decode_datagram(bytes);
  if (!decoded) return false;
  for (const auto& submessage : decoded->submessages) {
    if (std::holds_alternative<sm::DataSubmessage>(submessage)) return true;
  }
  return false;
}

// The SNs that ACKNACKs to writer in bytes ask for.
std::vector<SequenceNumber> requested_from(const std::vector<std::uint8_t>& bytes,
                                           const trellic_rtps::wire_types::EntityId& writer) {
  std::vector<SequenceNumber> requested;
  const auto decoded = trellic_rtps::datagram::decode_datagram(bytes);
  if (!decoded) return requested;
  for (const auto& submessage : decoded->submessages) {
    const auto* acknack = std::get_if<sm::AckNackSubmessage>(&submessage);
    if (acknack == nullptr || acknack->writer_id != writer) continue;
    for (const SequenceNumber sn : acknack->reader_sn_state.set_sequence_numbers()) requested.push_back(sn);
  }
  return requested;
}

TEST(SedpExchange, LostFirstAnnouncementsAreRepairedByHeartbeatAndAcknowledgement) {
  Node a(1);
  Node b(2);
  bool losing_announcements = true;
  LossyChannel channel({&a, &b}, [&](const std::vector<std::uint8_t>& bytes) {
    return losing_announcements && carries_sedp_data(bytes);
  });
  channel.exchange_beacons();
  ASSERT_EQ(a.participants.participants().size(), 1u);
  ASSERT_EQ(b.participants.participants().size(), 1u);

  const Guid a_writer = endpoint_of(prefix_of(1), 1, EntityKind::UserWriterWithKey);
  const Guid b_reader = endpoint_of(prefix_of(2), 1, EntityKind::UserReaderWithKey);
  auto a_sent = a.sedp.publications_writer.announce(publication(a_writer));
  auto b_sent = b.sedp.subscriptions_writer.announce(subscription(b_reader));
  ASSERT_TRUE(a_sent.has_value() && b_sent.has_value());
  ASSERT_FALSE(a_sent->empty());
  channel.carry(*a_sent, RuntimeTime(0s));
  channel.carry(*b_sent, RuntimeTime(0s));
  ASSERT_TRUE(b.sedp.endpoints.publications().empty());
  ASSERT_TRUE(a.sedp.endpoints.subscriptions().empty());
  losing_announcements = false;

  const auto known_both_ways = [&] {
    return b.sedp.endpoints.publications().contains(a_writer) && a.sedp.endpoints.subscriptions().contains(b_reader);
  };
  channel.run_until(known_both_ways, RuntimeTime(0s), RuntimeTime(2s));
  ASSERT_TRUE(known_both_ways());

  // B asked A's publications writer for SN 1 and A's repair reached B.
  bool asked = false;
  bool repaired_after_asking = false;
  for (const auto& offered : channel.log()) {
    if (offered.target == a.locator && !requested_from(offered.bytes, ids::kSedpPublicationsWriter).empty()) {
      EXPECT_EQ(requested_from(offered.bytes, ids::kSedpPublicationsWriter), std::vector<SequenceNumber>{1});
      asked = true;
    }
    if (asked && offered.target == b.locator && !offered.lost && carries_sedp_data(offered.bytes)) {
      repaired_after_asking = true;
    }
  }
  EXPECT_TRUE(asked);
  EXPECT_TRUE(repaired_after_asking);
}

TEST(SedpExchange, EveryAnnouncementCrossesAChannelThatLosesAThirdOfAllDatagrams) {
  Node a(1);
  Node b(2);
  std::minstd_rand random(20240607);
  std::bernoulli_distribution lose(1.0 / 3);
  LossyChannel channel({&a, &b}, [&](const std::vector<std::uint8_t>&) { return lose(random); });
  channel.exchange_beacons();

  constexpr std::uint16_t kEach = 20;
  for (std::uint16_t key = 1; key <= kEach; ++key) {
    for (Node* node : {&a, &b}) {
      const auto prefix = node->sedp.local_prefix;
      auto pub = node->sedp.publications_writer.announce(
          publication(endpoint_of(prefix, key, EntityKind::UserWriterWithKey), "Topic" + std::to_string(key)));
      auto sub = node->sedp.subscriptions_writer.announce(
          subscription(endpoint_of(prefix, key, EntityKind::UserReaderWithKey), "Topic" + std::to_string(key)));
      ASSERT_TRUE(pub.has_value() && sub.has_value());
      channel.carry(*pub, RuntimeTime(0s));
      channel.carry(*sub, RuntimeTime(0s));
    }
  }

  const auto all_known = [&] {
    return a.sedp.endpoints.publications().size() == kEach && a.sedp.endpoints.subscriptions().size() == kEach &&
           b.sedp.endpoints.publications().size() == kEach && b.sedp.endpoints.subscriptions().size() == kEach;
  };
  channel.run_until(all_known, RuntimeTime(0s), RuntimeTime(30s));
  EXPECT_TRUE(all_known());
  for (std::uint16_t key = 1; key <= kEach; ++key) {
    const Guid a_writer = endpoint_of(prefix_of(1), key, EntityKind::UserWriterWithKey);
    ASSERT_TRUE(b.sedp.endpoints.publications().contains(a_writer));
    EXPECT_EQ(b.sedp.endpoints.publications().at(a_writer).data.topic_name, "Topic" + std::to_string(key));
  }
}

// A late joiner learns every live endpoint of a participant, in its latest
// form, however many announcements (here 500) the participant made.
TEST(SedpExchange, LateJoinerGetsTheLatestAnnouncementOfEveryLiveEndpoint) {
  Node a(1);
  Node b(2);
  LossyChannel channel({&a, &b}, [](const std::vector<std::uint8_t>&) { return false; });
  constexpr std::uint16_t kEndpoints = 250;  // within the peer cache's 256 per participant
  for (std::uint16_t key = 1; key <= kEndpoints; ++key) {
    ASSERT_TRUE(a.sedp.publications_writer
                    .announce(publication(endpoint_of(prefix_of(1), key, EntityKind::UserWriterWithKey), "Old"))
                    .has_value());
  }
  // Every endpoint announced again with a new topic data; key 1 leaves.
  for (std::uint16_t key = 1; key <= kEndpoints; ++key) {
    auto again = publication(endpoint_of(prefix_of(1), key, EntityKind::UserWriterWithKey), "New");
    ASSERT_TRUE(a.sedp.publications_writer.announce(again).has_value());
  }
  ASSERT_TRUE(a.sedp.publications_writer.announce_departure(endpoint_of(prefix_of(1), 1, EntityKind::UserWriterWithKey))
                  .has_value());
  // Live announcements plus the one departure.
  EXPECT_EQ(a.sedp.publications_writer.history().len(), kEndpoints);
  EXPECT_EQ(a.sedp.publications_writer.announced().size(), kEndpoints - 1u);

  channel.exchange_beacons();
  const auto all_known = [&] { return b.sedp.endpoints.publications().size() == kEndpoints - 1u; };
  channel.run_until(all_known, RuntimeTime(0s), RuntimeTime(10s));
  ASSERT_TRUE(all_known());
  EXPECT_FALSE(b.sedp.endpoints.publications().contains(endpoint_of(prefix_of(1), 1, EntityKind::UserWriterWithKey)));
  for (const auto& [guid, entry] : b.sedp.endpoints.publications()) EXPECT_EQ(entry.data.topic_name, "New");
}

// Departures: ours reach the peer in the standard form and remove the
// endpoint from its cache; a departure is repaired like any announcement
// when lost; a departure naming another participant's endpoint is ignored;
// the peer's own form without the key flag works as well.
TEST(SedpExchange, DepartureRemovesTheEndpointAtThePeer) {
  struct Case {
    const char* name;
    bool lose_first_departure;
    bool announced_before_discovery;  // the peer got the announcement as a repair
  };
  for (const Case c : {Case{"delivered", false, false}, Case{"lost once, repaired", true, false},
                       Case{"to a peer found after the announcement", false, true}}) {
    SCOPED_TRACE(c.name);
    Node a(1);
    Node b(2);
    bool lost_one = false;
    LossyChannel channel({&a, &b}, [&](const std::vector<std::uint8_t>& bytes) {
      if (!c.lose_first_departure || lost_one) return false;
      const auto decoded = trellic_rtps::datagram::decode_datagram(bytes);
      if (!decoded) return false;
      for (const auto& submessage : decoded->submessages) {
        const auto* data = std::get_if<sm::DataSubmessage>(&submessage);
        if (data != nullptr && data->key_flag) return lost_one = true;
      }
      return false;
    });
    const Guid writer = endpoint_of(prefix_of(1), 1, EntityKind::UserWriterWithKey);
    const Guid reader = endpoint_of(prefix_of(1), 2, EntityKind::UserReaderWithKey);
    if (!c.announced_before_discovery) channel.exchange_beacons();
    channel.carry(*a.sedp.publications_writer.announce(publication(writer)), RuntimeTime(0s));
    channel.carry(*a.sedp.subscriptions_writer.announce(subscription(reader)), RuntimeTime(0s));
    if (c.announced_before_discovery) channel.exchange_beacons();
    channel.run_until([&] { return b.sedp.endpoints.publications().contains(writer); }, RuntimeTime(0s),
                      RuntimeTime(1s));
    ASSERT_TRUE(b.sedp.endpoints.publications().contains(writer));
    ASSERT_TRUE(b.sedp.endpoints.subscriptions().contains(reader));

    auto sent = a.sedp.publications_writer.announce_departure(writer);
    ASSERT_TRUE(sent.has_value());
    // The wire form: a key-only DATA with key hash and status info.
    bool standard_form = false;
    for (const auto& datagram : *sent) {
      const auto decoded = trellic_rtps::datagram::decode_datagram(datagram.bytes);
      ASSERT_TRUE(decoded.has_value());
      for (const auto& submessage : decoded->submessages) {
        const auto* data = std::get_if<sm::DataSubmessage>(&submessage);
        if (data == nullptr || !data->inline_qos) continue;
        const auto* status = data->inline_qos->find(0x0071);
        const auto* hash = data->inline_qos->find(0x0070);
        const auto key = writer.to_bytes();
        standard_form = data->key_flag && status != nullptr && status->value[3] == 0x03 && hash != nullptr &&
                        hash->value == std::vector<std::uint8_t>(key.begin(), key.end());
        EXPECT_EQ(trellic_discovery::departure::guid_in_serialized_key(data->payload.span(), 0x005A), writer);
      }
    }
    EXPECT_TRUE(standard_form);
    channel.carry(*sent, RuntimeTime(1s));
    // Without a repair: a participant that is shutting down sends none.
    if (!c.lose_first_departure) {
      EXPECT_FALSE(b.sedp.endpoints.publications().contains(writer));
    }
    channel.run_until([&] { return !b.sedp.endpoints.publications().contains(writer); }, RuntimeTime(1s),
                      RuntimeTime(3s));
    EXPECT_FALSE(b.sedp.endpoints.publications().contains(writer));
    EXPECT_TRUE(b.sedp.endpoints.subscriptions().contains(reader));
    EXPECT_EQ(lost_one, c.lose_first_departure);
    // Announcing the departure again sends nothing: the endpoint is gone.
    EXPECT_TRUE(a.sedp.publications_writer.announce_departure(writer)->empty());
  }
}

// A peer's departure as a stack of another vendor may send it: status info
// and key hash, no key flag, no payload. One naming an endpoint of another
// participant changes nothing.
TEST(SedpExchange, PeerDepartureWithoutKeyFlagIsReadAndForeignKeysAreIgnored) {
  SedpStack stack(prefix_of(1), {0x01, 0xF0});
  stack.on_participant_discovered(participant(2));
  const Guid writer = endpoint_of(prefix_of(2), 7, EntityKind::UserWriterWithKey);
  const Guid foreign = endpoint_of(prefix_of(3), 7, EntityKind::UserWriterWithKey);
  auto data_datagram = [&](SequenceNumber sn, std::optional<Guid> gone, const Guid& announced) {
    sm::DataSubmessage data{.reader_id = ids::kSedpPublicationsReader,
                            .writer_id = ids::kSedpPublicationsWriter,
                            .writer_sn = sn};
    if (gone) {
      trellic_rtps::parameter_list::ParameterList qos;
      const auto hash = gone->to_bytes();
      qos.push(0x0070, std::vector<std::uint8_t>(hash.begin(), hash.end()));
      qos.push(0x0071, {0, 0, 0, 0x02});
      data.inline_qos = std::move(qos);
    } else {
      data.payload = trellic_rtps::SharedBytes(*publication(announced).to_pl_cdr_le());
    }
    const trellic_rtps::wire_types::RtpsHeader header{
        .guid_prefix = prefix_of(2), .version = {2, 5}, .vendor_id = {0x01, 0x10}};
    return *trellic_rtps::datagram::encode_data_datagram(header, {&data, 1});
  };
  ASSERT_EQ(sedp_receives(stack, data_datagram(1, std::nullopt, writer), RuntimeTime(0s))->publications.size(), 1u);
  const auto ignored = sedp_receives(stack, data_datagram(2, foreign, writer), RuntimeTime(1s));
  EXPECT_TRUE(ignored->departed_publications.empty());
  EXPECT_TRUE(stack.endpoints.publications().contains(writer));
  const auto gone = sedp_receives(stack, data_datagram(3, writer, writer), RuntimeTime(2s));
  EXPECT_EQ(gone->departed_publications, std::vector<Guid>{writer});
  EXPECT_FALSE(stack.endpoints.publications().contains(writer));
}

// A participant that left takes its SEDP proxies and cached endpoints with
// it; when it comes back it is discovered afresh and re-sends everything.
// B forgets A (A's departure, or its lease) while A still knows B, and A's
// writer has B's acknowledgement of everything: once B finds A again, its
// fresh reader acknowledges less than before, and A offers it everything
// again.
TEST(SedpExchange, RemovedParticipantIsForgottenAndRediscoveredAfresh) {
  Node a(1);
  Node b(2);
  LossyChannel channel({&a, &b}, [](const std::vector<std::uint8_t>&) { return false; });
  channel.exchange_beacons();
  const Guid writer = endpoint_of(prefix_of(1), 1, EntityKind::UserWriterWithKey);
  channel.carry(*a.sedp.publications_writer.announce(publication(writer)), RuntimeTime(0s));
  channel.run_until(
      [&] {
        return b.sedp.endpoints.publications().contains(writer) &&
               a.sedp.publications_writer.acknowledged_by(prefix_of(2), a.sedp.publications_writer.last_sn());
      },
      RuntimeTime(0s), RuntimeTime(1s));
  ASSERT_TRUE(b.sedp.endpoints.publications().contains(writer));
  ASSERT_TRUE(a.sedp.publications_writer.acknowledged_by(prefix_of(2), a.sedp.publications_writer.last_sn()));

  b.sedp.on_participant_removed(prefix_of(1));
  ASSERT_TRUE(b.participants.remove(prefix_of(1)));
  EXPECT_TRUE(b.sedp.endpoints.publications().empty());
  EXPECT_TRUE(b.sedp.endpoints.bytes_by_participant().empty());
  EXPECT_TRUE(b.sedp.publications_reader.reliable_reader().writers().empty());
  EXPECT_TRUE(b.sedp.publications_writer.reader_proxies().empty());
  EXPECT_TRUE(b.sedp.subscriptions_writer.reader_proxies().empty());
  // Nothing more is sent to it: no heartbeats, no acknowledgements.
  EXPECT_TRUE(b.sedp.tick(RuntimeTime(2s))->empty());

  channel.exchange_beacons();
  channel.run_until([&] { return b.sedp.endpoints.publications().contains(writer); }, RuntimeTime(2s), RuntimeTime(4s));
  EXPECT_TRUE(b.sedp.endpoints.publications().contains(writer));
}

}  // namespace

// Once every peer has acknowledged every announcement, discovery costs
// nothing: idle participants send no heartbeats and get no answers. A new
// announcement brings the exchange back until the peers have acknowledged it.
TEST(SedpExchange, IdleParticipantsSendNothingOnceEveryAnnouncementIsAcknowledged) {
  Node a(1);
  Node b(2);
  Node c(3);
  std::vector<Node*> nodes{&a, &b, &c};
  LossyChannel channel(nodes, [](const std::vector<std::uint8_t>&) { return false; });
  for (Node* node : nodes) {
    const auto prefix = node->sedp.local_prefix;
    auto announced = node->sedp.subscriptions_writer.announce(
        subscription(endpoint_of(prefix, 1, EntityKind::UserReaderWithKey)));
    ASSERT_TRUE(announced.has_value());
  }
  channel.exchange_beacons();
  const auto every_reader_known = [&] {
    return std::all_of(nodes.begin(), nodes.end(),
                       [](Node* node) { return node->sedp.endpoints.subscriptions().size() == 2; });
  };
  RuntimeTime now = channel.run_until(every_reader_known, RuntimeTime(0s), RuntimeTime(2s));
  ASSERT_TRUE(every_reader_known());
  const auto never = [] { return false; };
  // What is still owed settles within a few heartbeat periods.
  now = channel.run_until(never, now, now + 1s);
  const auto offered_while_idle = [&] {
    const std::size_t before = channel.log().size();
    now = channel.run_until(never, now, now + 10s);
    return channel.log().size() - before;
  };
  EXPECT_EQ(offered_while_idle(), 0u);

  const Guid writer = endpoint_of(prefix_of(1), 2, EntityKind::UserWriterWithKey);
  auto announced = a.sedp.publications_writer.announce(publication(writer));
  ASSERT_TRUE(announced.has_value());
  channel.carry(*announced, now);
  const auto writer_known = [&] {
    return b.sedp.endpoints.publications().contains(writer) && c.sedp.endpoints.publications().contains(writer) &&
           a.sedp.publications_writer.acknowledged_by(prefix_of(2), a.sedp.publications_writer.last_sn()) &&
           a.sedp.publications_writer.acknowledged_by(prefix_of(3), a.sedp.publications_writer.last_sn());
  };
  now = channel.run_until(writer_known, now, now + 2s);
  ASSERT_TRUE(writer_known());
  now = channel.run_until(never, now, now + 1s);
  EXPECT_EQ(offered_while_idle(), 0u);
}
