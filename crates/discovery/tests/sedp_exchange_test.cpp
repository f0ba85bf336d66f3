// Two participants' discovery state wired together through an in-memory
// channel that can lose datagrams: beacons make them known to each other,
// then their SEDP stacks exchange announcements by ticking.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <variant>
#include <vector>

#include "crates/discovery/src/builtin_entity_ids.hpp"
#include "crates/discovery/src/sedp/stack.hpp"
#include "crates/discovery/src/spdp/beacon.hpp"
#include "crates/discovery/src/spdp/participants_cache.hpp"
#include "crates/discovery/src/spdp/reader.hpp"
#include "crates/discovery/tests/discovery_fixtures.hpp"
#include "crates/rtps/src/wire/datagram.hpp"

namespace {

using namespace std::chrono_literals;
using trellic_discovery::sedp::stack::SedpStack;
using trellic_discovery::spdp::DiscoveredParticipantsCache;
using trellic_discovery::spdp::SpdpBeacon;
using trellic_discovery::spdp::SpdpReader;
using trellic_discovery::testing::endpoint_of;
using trellic_discovery::testing::metatraffic_locator;
using trellic_discovery::testing::participant;
using trellic_discovery::testing::prefix_of;
using trellic_discovery::testing::publication;
using trellic_discovery::testing::subscription;
using trellic_rtps::message_builder::OutboundDatagram;
using trellic_rtps::reliable_writer::Duration;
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
    const auto announcement = SpdpReader::parse_datagram(bytes);
    ASSERT_TRUE(announcement.has_value());
    if (announcement->sender == sedp.local_prefix) return;
    if (participants.insert({announcement->data, announcement->sender, announcement->vendor_id})) {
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

  void carry(const std::vector<OutboundDatagram>& datagrams, Duration now) {
    for (const auto& datagram : datagrams) {
      for (const auto& target : *datagram.targets) {
        const bool lost = drop_(datagram.bytes);
        log_.push_back({target, datagram.bytes, lost});
        if (lost) continue;
        for (Node* node : nodes_) {
          if (node->locator == target) {
            ASSERT_TRUE(node->sedp.handle_datagram(datagram.bytes, now).has_value());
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
  Duration run_until(const std::function<bool()>& done, Duration start, Duration limit) {
    Duration now = start;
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
  channel.carry(*a_sent, 0s);
  channel.carry(*b_sent, 0s);
  ASSERT_TRUE(b.sedp.endpoints.publications().empty());
  ASSERT_TRUE(a.sedp.endpoints.subscriptions().empty());
  losing_announcements = false;

  const auto known_both_ways = [&] {
    return b.sedp.endpoints.publications().contains(a_writer) && a.sedp.endpoints.subscriptions().contains(b_reader);
  };
  channel.run_until(known_both_ways, 0s, 2s);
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
      channel.carry(*pub, 0s);
      channel.carry(*sub, 0s);
    }
  }

  const auto all_known = [&] {
    return a.sedp.endpoints.publications().size() == kEach && a.sedp.endpoints.subscriptions().size() == kEach &&
           b.sedp.endpoints.publications().size() == kEach && b.sedp.endpoints.subscriptions().size() == kEach;
  };
  channel.run_until(all_known, 0s, 30s);
  EXPECT_TRUE(all_known());
  for (std::uint16_t key = 1; key <= kEach; ++key) {
    const Guid a_writer = endpoint_of(prefix_of(1), key, EntityKind::UserWriterWithKey);
    ASSERT_TRUE(b.sedp.endpoints.publications().contains(a_writer));
    EXPECT_EQ(b.sedp.endpoints.publications().at(a_writer).data.topic_name, "Topic" + std::to_string(key));
  }
}

}  // namespace
