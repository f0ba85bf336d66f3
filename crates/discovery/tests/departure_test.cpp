// Marking departures in what a builtin writer sends: the DATA carrying a
// departed endpoint's key becomes its departure, and a datagram in which
// that cannot be done is not sent at all: the bare key would read as a live
// announcement.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "datagram_fixture.hpp"
#include "trellic/discovery/builtin_entity_ids.hpp"
#include "trellic/discovery/departure/departure.hpp"
#include "trellic/discovery/testing/discovery_fixtures.hpp"
#include "trellic/rtps/wire/datagram.hpp"

namespace {

namespace departure = trellic_discovery::departure;
namespace sm = trellic_rtps::submessages;
using trellic_discovery::builtin_entity_ids::kSedpPublicationsReader;
using trellic_discovery::builtin_entity_ids::kSedpPublicationsWriter;
using trellic_discovery::builtin_entity_ids::kSedpSubscriptionsWriter;
using trellic_discovery::testing::DatagramFixture;
using trellic_discovery::testing::endpoint_of;
using trellic_discovery::testing::prefix_of;
using trellic_rtps::message_builder::OutboundDatagram;
using trellic_rtps::wire_types::EntityId;
using trellic_rtps::wire_types::EntityKind;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::Locator;
using trellic_rtps::wire_types::SequenceNumber;
using Bytes = std::vector<std::uint8_t>;

const Guid kGone = endpoint_of(prefix_of(1), 7, EntityKind::UserWriterWithKey);
constexpr SequenceNumber kDepartureSn = 5;

// What the writer wrote for the departed endpoint: its bare key.
sm::DataSubmessage key_data(const EntityId& writer, SequenceNumber sn) {
  return {.reader_id = kSedpPublicationsReader,
          .writer_id = writer,
          .writer_sn = sn,
          .payload = trellic_rtps::SharedBytes::copy_of(departure::serialized_key(departure::kPidEndpointGuid, kGone))};
}

sm::HeartbeatSubmessage heartbeat() {
  return {.reader_id = kSedpPublicationsReader, .writer_id = kSedpPublicationsWriter, .first_sn = 1, .last_sn = 5};
}

// The departures that the DATAs of datagram announce, in order; none for a
// live one.
std::vector<std::optional<Guid>> announced(const Bytes& datagram) {
  std::vector<std::optional<Guid>> out;
  const auto parsed = trellic_rtps::datagram::decode_datagram(datagram);
  EXPECT_TRUE(parsed.has_value());
  if (!parsed) return out;
  for (const auto& submessage : parsed->submessages) {
    if (const auto* data = std::get_if<sm::DataSubmessage>(&submessage)) {
      out.push_back(departure::departed(*data, departure::kPidEndpointGuid));
    }
  }
  return out;
}

TEST(MarkDepartures, RewritesTheDepartedKeyAndWithholdsADatagramItCannotRewrite) {
  const auto targets = std::make_shared<const std::vector<Locator>>(1, Locator::udp_v4({127, 0, 0, 1}, 7410));
  const Bytes marked_then_heartbeat =
      DatagramFixture(prefix_of(1)).data(key_data(kSedpPublicationsWriter, kDepartureSn)).heartbeat(heartbeat()).bytes();
  // The marked DATA followed by a submessage whose length runs past the end.
  Bytes marked_then_overrun = DatagramFixture(prefix_of(1)).data(key_data(kSedpPublicationsWriter, kDepartureSn)).bytes();
  marked_then_overrun.insert(marked_then_overrun.end(), {sm::kIdHeartbeat, 0x01, 28, 0, 1, 2});
  // The marked DATA followed by octets too few for a submessage header.
  Bytes marked_then_stray = DatagramFixture(prefix_of(1)).data(key_data(kSedpPublicationsWriter, kDepartureSn)).bytes();
  marked_then_stray.insert(marked_then_stray.end(), {0x00, 0x00});
  const Bytes live = DatagramFixture(prefix_of(1)).data(key_data(kSedpPublicationsWriter, 4)).bytes();
  const Bytes other_writer = DatagramFixture(prefix_of(1)).data(key_data(kSedpSubscriptionsWriter, kDepartureSn)).bytes();

  struct Case {
    std::string name;
    Bytes datagram;
    bool sent;
    std::vector<std::optional<Guid>> departures;  // of the DATAs sent
  };
  const std::vector<Case> cases = {
      {"marked DATA, then a heartbeat", marked_then_heartbeat, true, {kGone}},
      {"marked DATA, then a submessage running past the end", marked_then_overrun, false, {}},
      {"marked DATA, then stray octets", marked_then_stray, false, {}},
      {"another sequence number", live, true, {std::nullopt}},
      {"another writer's DATA", other_writer, true, {std::nullopt}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<OutboundDatagram> datagrams{{c.datagram, targets}, {live, targets}};
    departure::mark_departures(datagrams, kSedpPublicationsWriter, departure::kPidEndpointGuid,
                               {{kDepartureSn, kGone}});
    // The datagram after it is kept whatever becomes of this one.
    ASSERT_EQ(datagrams.size(), c.sent ? 2U : 1U);
    EXPECT_EQ(datagrams.back().bytes, live);
    if (!c.sent) continue;
    EXPECT_EQ(datagrams.front().targets, targets);
    EXPECT_EQ(announced(datagrams.front().bytes), c.departures);
    // Every other submessage is kept.
    EXPECT_EQ(trellic_rtps::datagram::decode_datagram(datagrams.front().bytes)->submessages.size(),
              trellic_rtps::datagram::decode_datagram(c.datagram)->submessages.size());
  }
}

}  // namespace
