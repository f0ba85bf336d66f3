/*
 * Tests WlpEndpoint from both sides. On the send side, tick gives an error, nothing, or one
 * encoded datagram per call. On the receive side, wlp_receives reports whether a datagram recorded
 * any pulse into remote_participants. Sent datagrams are checked by decoding them back with
 * decode_pulse, and received ones are built with DatagramFixture around pulse_data submessages.
 * The cases cover when automatic and queued manual pulses leave, what a failed pulse costs in
 * sequence numbers, which submessages count as pulses and under which prefix they are kept, and
 * the cap on tracked participants.
 */
#include "trellic/discovery/liveliness/wlp.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <variant>
#include <vector>

#include "trellic/discovery/builtin_entity_ids.hpp"
#include "datagram_fixture.hpp"
#include "trellic/discovery/testing/received_datagram.hpp"
#include "trellic/rtps/wire/datagram.hpp"
#include "trellic/rtps/discovery_data/participant_message_data.hpp"

namespace {

using namespace std::chrono_literals;
using trellic_discovery::testing::DatagramFixture;
using trellic_discovery::testing::wlp_receives;
using trellic_discovery::wlp::PulseRequest;
using trellic_discovery::wlp::RemoteLiveliness;
using trellic_discovery::wlp::WlpEndpoint;
using trellic_rtps::SharedBytes;
using trellic_rtps::WireError;
using trellic_rtps::WireErrorKind;
using trellic_rtps::participant_message_data::ParticipantMessageData;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::GuidPrefix;
using trellic_rtps::wire_types::kEntityIdParticipant;
namespace ids = trellic_discovery::builtin_entity_ids;
namespace sm = trellic_rtps::submessages;

constexpr std::chrono::nanoseconds kDefaultPeriod = 33s + 333'333'333ns;

// Places id big-endian in octets 10 and 11 behind a fixed first octet, so distinct ids give
// distinct prefixes: id 0x0102 sets octet 10 to 0x01 and octet 11 to 0x02.
GuidPrefix prefix_of(std::uint16_t id) {
  GuidPrefix prefix;
  prefix.bytes[0] = 0xAB;
  prefix.bytes[10] = static_cast<std::uint8_t>(id >> 8);
  prefix.bytes[11] = static_cast<std::uint8_t>(id);
  return prefix;
}

struct Pulse {
  std::int64_t sn;
  ParticipantMessageData message;
};

// Expects the sent datagram to hold exactly one DATA submessage from the liveliness writer to the
// liveliness reader, then parses its CDR payload; the writer sequence number is returned with the
// message so callers can check the numbering.
Pulse decode_pulse(const std::vector<std::uint8_t>& datagram) {
  const auto decoded = trellic_rtps::datagram::decode_datagram(datagram);
  EXPECT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->submessages.size(), 1u);
  const auto& data = std::get<sm::DataSubmessage>(decoded->submessages.at(0));
  EXPECT_EQ(data.writer_id, ids::kWlpWriter);
  EXPECT_EQ(data.reader_id, ids::kWlpReader);
  const auto message = ParticipantMessageData::from_cdr(data.payload.span());
  EXPECT_TRUE(message.has_value());
  return {data.writer_sn, *message};
}

// A pulse from the liveliness writer of sender, naming participant.
sm::DataSubmessage pulse_data(const GuidPrefix& participant, std::uint32_t kind) {
  // Every submessage built here carries writer_sn 1, yet the receive tests record two such pulses
  // from one sender, so recording does not hinge on the sequence number.
  ParticipantMessageData message{.participant_guid = Guid{participant, kEntityIdParticipant}.to_bytes(), .kind = kind};
  return {.reader_id = ids::kWlpReader, .writer_id = ids::kWlpWriter, .writer_sn = 1,
          .payload = SharedBytes(message.to_cdr(true).value())};
}

TEST(WlpEndpoint, AutomaticPulsesLeaveAtTheFirstTickAndThenOncePerPeriod) {
  WlpEndpoint endpoint(prefix_of(1), kDefaultPeriod);

  // The first tick, at 5 ms here, sends straight away: sequence numbers start at 1, and an
  // automatic pulse has kind 0, no data and the endpoint's own participant GUID.
  const auto first = endpoint.tick(RuntimeTime(5ms));
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(first->has_value());
  const Pulse pulse = decode_pulse(**first);
  EXPECT_EQ(pulse.sn, 1);
  EXPECT_EQ(pulse.message.kind, 0u);
  EXPECT_TRUE(pulse.message.data.empty());
  EXPECT_EQ(pulse.message.participant_guid, (Guid{prefix_of(1), kEntityIdParticipant}.to_bytes()));

  // Due again one period after the tick that sent it.
  EXPECT_FALSE(endpoint.tick(RuntimeTime(5ms + kDefaultPeriod - 1ns))->has_value());
  const auto second = endpoint.tick(RuntimeTime(5ms + kDefaultPeriod));
  ASSERT_TRUE(second.has_value() && second->has_value());
  // The second pulse takes the next sequence number, 2.
  EXPECT_EQ(decode_pulse(**second).sn, 2);
}

TEST(WlpEndpoint, ZeroPeriodSendsOnlyQueuedManualPulses) {
  // A zero period turns automatic pulses off, so ticks at 0 s and 1000 s produce nothing until a
  // manual pulse is queued.
  WlpEndpoint endpoint(prefix_of(1), std::chrono::nanoseconds::zero());
  EXPECT_FALSE(endpoint.tick(RuntimeTime(0s))->has_value());
  EXPECT_FALSE(endpoint.tick(RuntimeTime(1000s))->has_value());

  endpoint.queue_manual_pulse({{7, 8}, 2});
  endpoint.queue_manual_pulse({{}, 3});
  // Queued pulses leave one per tick in the order queued, even at the same time, and the queue is
  // empty after them.
  for (const std::uint32_t kind : {2u, 3u}) {
    const auto datagram = endpoint.tick(RuntimeTime(1001s));
    ASSERT_TRUE(datagram.has_value() && datagram->has_value());
    EXPECT_EQ(decode_pulse(**datagram).message.kind, kind);
  }
  EXPECT_FALSE(endpoint.tick(RuntimeTime(1002s))->has_value());
}

TEST(WlpEndpoint, FailedPulsesKeepTheirSequenceNumberAndTheAutomaticPulseStaysDue) {
  // With the last constructor argument at the int64 maximum, tick reports a sequence overflow
  // instead of sending, and next_due staying at 0 s shows the automatic pulse was not counted as
  // sent.
  WlpEndpoint overflowing(prefix_of(1), 1s, {0x01, 0xF0}, std::numeric_limits<std::int64_t>::max());
  const auto exhausted = overflowing.tick(RuntimeTime(0s));
  ASSERT_FALSE(exhausted.has_value());
  EXPECT_EQ(exhausted.error(), WireError::malformed("wlp sequence overflow"));
  EXPECT_EQ(overflowing.next_due(), RuntimeTime(0s));

  WlpEndpoint endpoint(prefix_of(1), 1s);
  // A 4097-octet data field makes the manual pulse fail as malformed; the tick after it still
  // sends sequence number 1, so the failure used up none.
  endpoint.queue_manual_pulse({std::vector<std::uint8_t>(4097, 0), 1});
  const auto too_long = endpoint.tick(RuntimeTime(0s));
  ASSERT_FALSE(too_long.has_value());
  EXPECT_EQ(too_long.error().kind, WireErrorKind::Malformed);
  const auto next = endpoint.tick(RuntimeTime(0s));
  ASSERT_TRUE(next.has_value() && next->has_value());
  EXPECT_EQ(decode_pulse(**next).sn, 1);
}

TEST(WlpEndpoint, RecordsReadablePulsesUnderTheParticipantOrTheSenderWhenItIsZero) {
  WlpEndpoint endpoint(prefix_of(1), 1s);
  // One datagram from sender 2 with three DATA submessages. The unparseable three-octet payload is
  // skipped without failing the datagram. The pulse naming a default-constructed prefix is
  // recorded under the sender, and the one naming participant 3 is recorded under 3.
  const auto datagram = DatagramFixture(prefix_of(2))
                            .data({.reader_id = ids::kWlpReader, .writer_id = ids::kWlpWriter, .writer_sn = 1,
                                   .payload = SharedBytes(std::vector<std::uint8_t>{0x00, 0x01, 0x00})})
                            .data(pulse_data(GuidPrefix{}, 5))
                            .data(pulse_data(prefix_of(3), 6))
                            .bytes();
  const auto recorded = wlp_receives(endpoint, datagram, RuntimeTime(2s));
  ASSERT_TRUE(recorded.has_value());
  EXPECT_TRUE(*recorded);
  ASSERT_EQ(endpoint.remote_participants().size(), 2u);
  EXPECT_EQ(endpoint.remote_participants().at(prefix_of(2)).kind, 5u);
  EXPECT_EQ(endpoint.remote_participants().at(prefix_of(3)).last_pulse, RuntimeTime(2s));

  // Data of other writers is not a pulse.
  auto other_writer = pulse_data(prefix_of(4), 0);
  // Same pulse but a different writer id: wlp_receives yields false, not an error.
  other_writer.writer_id = ids::kSpdpWriter;
  EXPECT_EQ(wlp_receives(endpoint, DatagramFixture(prefix_of(4)).data(other_writer).bytes(), RuntimeTime(3s)), false);
}

TEST(WlpEndpoint, AtTheLimitNewParticipantsAreIgnoredAndKnownOnesRefreshed) {
  WlpEndpoint endpoint(prefix_of(0), 1s);
  // Ids 1 to kMaxRemoteParticipants fill the table exactly, each recorded as new.
  for (std::uint16_t id = 1; id <= WlpEndpoint::kMaxRemoteParticipants; ++id) {
    ASSERT_EQ(wlp_receives(endpoint, DatagramFixture(prefix_of(id)).data(pulse_data(prefix_of(id), 0)).bytes(),
                                       RuntimeTime(1s)),
              true);
  }
  const auto newcomer = DatagramFixture(prefix_of(2000)).data(pulse_data(prefix_of(2000), 0)).bytes();
  // Once the table is full, an unknown prefix gets false rather than evicting anyone.
  EXPECT_EQ(wlp_receives(endpoint, newcomer, RuntimeTime(2s)), false);
  EXPECT_FALSE(endpoint.remote_participants().contains(prefix_of(2000)));

  // A known participant still updates in place: last_pulse and kind both change and the count
  // stays at the limit.
  const auto known = DatagramFixture(prefix_of(5)).data(pulse_data(prefix_of(5), 9)).bytes();
  EXPECT_EQ(wlp_receives(endpoint, known, RuntimeTime(3s)), true);
  const RemoteLiveliness& refreshed = endpoint.remote_participants().at(prefix_of(5));
  EXPECT_EQ(refreshed.last_pulse, RuntimeTime(3s));
  EXPECT_EQ(refreshed.kind, 9u);
  EXPECT_EQ(endpoint.remote_participants().size(), WlpEndpoint::kMaxRemoteParticipants);
}

}  // namespace
