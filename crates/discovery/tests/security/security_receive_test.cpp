/*
 * Drives the receive side of the builtin security stack. Each test builds a datagram from a remote
 * prefix with DatagramFixture, decodes it, and hands it with a time to security_receives. It then
 * checks the returned traffic (decoded volatile-secure and stateless messages, rejection texts)
 * and, where it matters, the reliable reader's or writer's state or what the next poll() sends.
 * Stacks come from stack_knowing_remote, so participant 2's security endpoints are already known.
 * Where a later poll is inspected, a first poll() is taken beforehand, so the later one shows only
 * the reaction to the datagram.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "trellic/discovery/security/stack.hpp"
#include "trellic/discovery/security/volatile_secure.hpp"
#include "../datagram_fixture.hpp"
#include "security_fixtures.hpp"
#include "trellic/discovery/testing/received_datagram.hpp"
#include "trellic/rtps/wire/datagram.hpp"

namespace trellic_discovery::security::testing {
namespace {

using namespace std::chrono_literals;
using stack::SecurityBuiltinStack;
using stack::SecurityTraffic;
using trellic_discovery::testing::DatagramFixture;
using trellic_discovery::testing::security_receives;
using trellic_rtps::SharedBytes;
using trellic_rtps::datagram::ParsedDatagram;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::kEntityIdUnknown;
using Kinds = std::vector<std::vector<std::string>>;

// A datagram that fails to decode records a failure and yields an empty ParsedDatagram, so the
// test goes on with nothing delivered.
ParsedDatagram parsed(const DatagramFixture& datagram) {
  auto decoded = trellic_rtps::datagram::decode_datagram(datagram.bytes());
  EXPECT_TRUE(decoded.has_value());
  return decoded.value_or(ParsedDatagram{});
}

// Keeps the rejection text pointers in order, for comparison with EXPECT_STREQ.
std::vector<const char*> texts_of(const SecurityTraffic& traffic) {
  std::vector<const char*> texts;
  for (const auto& error : traffic.rejected) texts.push_back(error.text);
  return texts;
}

// Puts an arbitrary four-octet header before a correctly encoded body, so a payload can fail on
// its encapsulation alone.
std::vector<std::uint8_t> with_encapsulation(std::vector<std::uint8_t> header,
                                             const ParticipantGenericMessage& message) {
  const auto body = trellic_security::testing::encode_generic_message(message);
  header.insert(header.end(), body.begin(), body.end());
  return header;
}

TEST(SecurityReceive, AMalformedVolatileMessageIsDroppedAloneInItsDatagram) {
  SecurityBuiltinStack stack = stack_knowing_remote();
  DatagramFixture datagram(prefix_of(kRemote));
  // Samples 2 and 3 are bad in different ways: 2 has a 00 03 header, and 3 has a valid header
  // followed by a single octet. Samples 1 and 4 surround them to show the rest of the datagram is
  // still processed.
  datagram.data(volatile_data(1, payload_of(message_with_class("first"))))
      .data(volatile_data(2, with_encapsulation({0x00, 0x03, 0x00, 0x00}, message_with_class("big endian"))))
      .data(volatile_data(3, {0x00, 0x01, 0x00, 0x00, 0x07}))
      .data(volatile_data(4, payload_of(message_with_class("fourth"))));

  const auto traffic = security_receives(stack, parsed(datagram), RuntimeTime(0ms));
  EXPECT_EQ(class_ids(traffic.volatile_secure_messages), (std::vector<std::string>{"first", "fourth"}));
  EXPECT_EQ(texts_of(traffic).size(), 2u);
  // Rejections come in sample order, one per bad sample.
  EXPECT_STREQ(texts_of(traffic).at(0), "generic_message: only CDR_LE encapsulation supported");
  EXPECT_STREQ(texts_of(traffic).at(1), "generic_message: truncated");
  EXPECT_TRUE(traffic.stateless_messages.empty());
  // The reader has taken all four samples: they are not offered again.
  EXPECT_EQ(stack.volatile_reader.reliable_reader().writers().at(0).delivered_up_to, 4);
}

// The cases fix the order of checks: a payload under four octets fails on the header length, and a
// header naming anything but CDR_LE fails before the body is read. The last two header octets are
// not checked: FF FF there still decodes.
TEST(SecurityReceive, VolatileSamplePayloadsAreCheckedBeforeTheBody) {
  const auto message = message_with_class("c");
  struct Case {
    const char* name;
    std::vector<std::uint8_t> payload;
    const char* text;  // nullptr: decodes
  };
  const std::vector<Case> cases{
      {"three octets", {0x00, 0x01, 0x00}, "generic_message: encapsulation-header truncated"},
      {"CDR big endian", with_encapsulation({0x00, 0x00, 0x00, 0x00}, message),
       "generic_message: only CDR_LE encapsulation supported"},
      {"parameter list", with_encapsulation({0x00, 0x03, 0x00, 0x00}, message),
       "generic_message: only CDR_LE encapsulation supported"},
      {"body of one octet", {0x00, 0x01, 0x00, 0x00, 0x00}, "generic_message: truncated"},
      {"option octets set", with_encapsulation({0x00, 0x01, 0xFF, 0xFF}, message), nullptr},
  };
  for (const auto& c : cases) {
    const auto decoded = volatile_secure::decode_sample_payload(c.payload);
    // A null text marks the one case expected to decode back to the very message that was encoded.
    if (c.text == nullptr) {
      ASSERT_TRUE(decoded.has_value()) << c.name;
      EXPECT_EQ(*decoded, message) << c.name;
    } else {
      ASSERT_FALSE(decoded.has_value()) << c.name;
      EXPECT_STREQ(decoded.error().text, c.text) << c.name;
    }
  }
}

TEST(SecurityReceive, StatelessMessagesAreDecodedFromAnySenderWhenLittleEndian) {
  SecurityBuiltinStack stack = stack_knowing_remote();
  DatagramFixture datagram(prefix_of(7));  // never announced: stateless messages need no proxy
  // With an unknown reader id this DATA names only the stateless writer, and it is still taken as
  // stateless traffic.
  auto by_writer_only = stateless_data(2, payload_of(message_with_class("by writer id")));
  by_writer_only.reader_id = kEntityIdUnknown;
  // Sample 3 (a non-little-endian header) and sample 4 (two octets) yield neither a message nor a
  // rejection text. Only sample 5, a little-endian header with a two-octet body, is reported.
  datagram.data(stateless_data(1, payload_of(message_with_class("auth request"))))
      .data(by_writer_only)
      .data(stateless_data(3, with_encapsulation({0x00, 0x03, 0x00, 0x00}, message_with_class("not looked at"))))
      .data(stateless_data(4, {0x00, 0x01}))
      .data(stateless_data(5, {0x00, 0x01, 0x00, 0x00, 0x01, 0x02}))
      .data(stateless_data(6, payload_of(message_with_class("after the bad ones"))));

  const auto traffic = security_receives(stack, parsed(datagram), RuntimeTime(0ms));
  EXPECT_EQ(class_ids(traffic.stateless_messages),
            (std::vector<std::string>{"auth request", "by writer id", "after the bad ones"}));
  // ASSERT first, so the index below only runs when exactly one entry is present.
  ASSERT_EQ(texts_of(traffic).size(), 1u);
  EXPECT_STREQ(texts_of(traffic)[0], "generic_message: truncated");
  EXPECT_TRUE(traffic.volatile_secure_messages.empty());
}

TEST(SecurityReceive, HeartbeatNamingOnlyTheWriterIsAnsweredOnTheNextPoll) {
  SecurityBuiltinStack stack = stack_knowing_remote();
  ASSERT_TRUE(stack.poll(RuntimeTime(0ms)).has_value());  // the first acknowledgement after matching

  DatagramFixture datagram(prefix_of(kRemote));
  // The first heartbeat names only the volatile-secure writer and announces 1 to 2. The second
  // comes from a different writer id and must leave the answer unchanged.
  datagram
      .heartbeat({.reader_id = kEntityIdUnknown,
                  .writer_id = ids::kVolatileSecureWriter,
                  .first_sn = 1,
                  .last_sn = 2,
                  .count = 1})
      .heartbeat({.reader_id = kEntityIdUnknown,
                  .writer_id = {{0x00, 0x00, 0x03}, trellic_rtps::wire_types::EntityKind::BuiltinWriterWithKey},
                  .first_sn = 1,
                  .last_sn = 9,
                  .count = 1});
  const auto traffic = security_receives(stack, parsed(datagram), RuntimeTime(1ms));
  // A heartbeat delivers no message; its effect shows only in the next poll.
  EXPECT_TRUE(traffic.volatile_secure_messages.empty());

  const auto answer = stack.poll(RuntimeTime(1ms));
  ASSERT_TRUE(answer.has_value());
  // Exactly one datagram with exactly one ACKNACK: the second heartbeat added nothing.
  ASSERT_EQ(kinds_of(*answer), (Kinds{{"ACKNACK"}}));
  const auto acknack = only<sm::AckNackSubmessage>((*answer)[0]);
  EXPECT_EQ(acknack.reader_sn_state.bitmap_base, 1);
  // Base 1 with bits for 1 and 2 asks for both announced samples, since neither has arrived.
  EXPECT_EQ(acknack.reader_sn_state.set_sequence_numbers(), (std::vector<SequenceNumber>{1, 2}));
}

TEST(SecurityReceive, AcknowledgementsAndFragmentRequestsReachTheVolatileWriter) {
  SecurityBuiltinStack stack = stack_knowing_remote();
  ASSERT_TRUE(stack.volatile_writer.write(std::vector<std::uint8_t>(3000, 0x11)).has_value());  // 3 fragments
  // This poll sends the written sample, so the NACK_FRAG below asks to repeat part of what was
  // sent.
  ASSERT_TRUE(stack.poll(RuntimeTime(0ms)).has_value());

  const Guid remote_reader{prefix_of(kRemote), ids::kVolatileSecureReader};
  DatagramFixture datagram(prefix_of(kRemote));
  // The bitmap's highest bit is its first, at offset 0 from bitmap_base, so base 2 with one bit
  // set asks for fragment 2 only.
  datagram.nackfrag({.reader_id = ids::kVolatileSecureReader,
                     .writer_id = ids::kVolatileSecureWriter,
                     .writer_sn = 1,
                     .fragment_number_state = {.bitmap_base = 2, .num_bits = 1, .bitmap = {0x80000000u}},
                     .count = 1});
  security_receives(stack, parsed(datagram), RuntimeTime(1ms));
  const auto repair = stack.poll(RuntimeTime(1ms));
  ASSERT_TRUE(repair.has_value());
  ASSERT_EQ(kinds_of(*repair), (Kinds{{"DATA_FRAG"}}));
  // The repair starts at fragment 2 and is the only submessage, so fragments 1 and 3 are not
  // resent.
  EXPECT_EQ(only<sm::DataFragSubmessage>((*repair)[0]).fragment_starting_num, 2u);

  DatagramFixture ack(prefix_of(kRemote));
  // Base 2 with no bits set acknowledges everything below 2, that is sample 1, which acked_sn then
  // shows.
  ack.acknack({.reader_id = ids::kVolatileSecureReader,
               .writer_id = ids::kVolatileSecureWriter,
               .reader_sn_state = {.bitmap_base = 2, .num_bits = 0, .bitmap = {}},
               .count = 2});
  security_receives(stack, parsed(ack), RuntimeTime(2ms));
  // The proxy for participant 2 is identified by its volatile-secure reader's GUID, and it holds
  // the acknowledgement.
  EXPECT_EQ(stack.volatile_writer.reader_proxies().at(0).guid, remote_reader);
  EXPECT_EQ(stack.volatile_writer.reader_proxies().at(0).acked_sn, 1);
}

TEST(SecurityReceive, FragmentedAndGapReleasedMessagesAreDecoded) {
  SecurityBuiltinStack stack = stack_knowing_remote();
  const auto source = prefix_of(kRemote);

  // A message too large for one datagram, in two fragments.
  auto large = message_with_class("large");
  large.message_data[0].binary_properties.push_back({"blob", std::vector<std::uint8_t>(3000, 0x42)});
  const auto payload = payload_of(large);
  const std::uint16_t fragment_size = 1600;
  ParsedDatagram fragments{.guid_prefix = source};
  // Fragment n covers octets (n-1)*1600 up to n*1600, clipped to the payload. A 3100-octet payload
  // gives fragment 1 (0 to 1600) and fragment 2 (1600 to 3100); the loop stops at 3 because 3200
  // is not below 3100.
  for (std::uint32_t first = 1; (first - 1) * fragment_size < payload.size(); ++first) {
    const std::size_t from = (first - 1) * fragment_size;
    const std::size_t to = std::min(payload.size(), from + fragment_size);
    // Each submessage carries one fragment and the full sample_size, from which the number of
    // fragments follows.
    fragments.submessages.push_back(
        sm::DataFragSubmessage{.reader_id = ids::kVolatileSecureReader,
                               .writer_id = ids::kVolatileSecureWriter,
                               .writer_sn = 1,
                               .fragment_starting_num = first,
                               .fragments_in_submessage = 1,
                               .fragment_size = fragment_size,
                               .sample_size = static_cast<std::uint32_t>(payload.size()),
                               .fragment = SharedBytes::copy_of(std::span(payload).subspan(from, to - from))});
  }
  // Both fragments arrive in one parsed datagram, and the assembled sample is decoded within this
  // single call.
  const auto assembled = security_receives(stack, fragments, RuntimeTime(0ms));
  EXPECT_EQ(assembled.volatile_secure_messages, std::vector<ParticipantGenericMessage>{large});

  // Sample 3 waits behind the announced but missing 2 until a GAP declares
  // 2 lost.
  DatagramFixture ahead(source);
  // Sample 1 was delivered above. The heartbeat announces 1 to 3, so 2 is known to be missing and
  // 3 is held.
  ahead.data(volatile_data(3, payload_of(message_with_class("third"))))
      .heartbeat({.reader_id = ids::kVolatileSecureReader,
                  .writer_id = ids::kVolatileSecureWriter,
                  .first_sn = 1,
                  .last_sn = 3,
                  .count = 1});
  EXPECT_TRUE(security_receives(stack, parsed(ahead), RuntimeTime(1ms)).volatile_secure_messages.empty());
  DatagramFixture gap(source);
  // gap_start 2 with an empty list based at 3 covers exactly sample 2, which releases the held 3.
  gap.gap({.reader_id = ids::kVolatileSecureReader,
           .writer_id = ids::kVolatileSecureWriter,
           .gap_start = 2,
           .gap_list = {.bitmap_base = 3, .num_bits = 0, .bitmap = {}}});
  EXPECT_EQ(class_ids(security_receives(stack, parsed(gap), RuntimeTime(2ms)).volatile_secure_messages),
            std::vector<std::string>{"third"});
}

TEST(SecurityReceive, MessagesAHeartbeatReleasesAreDecodedToo) {
  SecurityBuiltinStack stack = stack_knowing_remote();
  DatagramFixture datagram(prefix_of(kRemote));
  // Sample 3 is held back for 1 and 2, which the heartbeat then says the
  // writer no longer has.
  datagram.data(volatile_data(3, payload_of(message_with_class("kept"))))
      .heartbeat({.reader_id = ids::kVolatileSecureReader,
                  .writer_id = ids::kVolatileSecureWriter,
                  .first_sn = 3,
                  .last_sn = 3,
                  .count = 1});
  // A first_sn of 3 tells the reader that 1 and 2 are gone, so the held sample comes out in the
  // same call as the heartbeat.
  const auto traffic = security_receives(stack, parsed(datagram), RuntimeTime(0ms));
  EXPECT_EQ(class_ids(traffic.volatile_secure_messages), std::vector<std::string>{"kept"});
}

TEST(SecurityReceive, SubmessagesForOtherEndpointsChangeNothing) {
  SecurityBuiltinStack stack = stack_knowing_remote();
  // Consumes the acknowledgement that matching produces, so the poll at the end reflects only this
  // datagram.
  ASSERT_TRUE(stack.poll(RuntimeTime(0ms)).has_value());
  auto to_sedp = volatile_data(1, payload_of(message_with_class("x")));
  // Redirected to a non-security reader id, this DATA belongs to another endpoint.
  to_sedp.reader_id = {{0x00, 0x00, 0x03}, trellic_rtps::wire_types::EntityKind::BuiltinReaderWithKey};
  auto unaddressed = volatile_data(1, payload_of(message_with_class("x")));
  unaddressed.reader_id = kEntityIdUnknown;  // a DATA must name the volatile-secure reader
  DatagramFixture datagram(prefix_of(kRemote));
  // The ACKNACK names the volatile-secure reader but a different writer, so the volatile writer
  // must not act on it.
  datagram.data(to_sedp)
      .data(unaddressed)
      .acknack({.reader_id = ids::kVolatileSecureReader,
                .writer_id = {{0x00, 0x00, 0x03}, trellic_rtps::wire_types::EntityKind::BuiltinWriterWithKey},
                .reader_sn_state = {.bitmap_base = 1, .num_bits = 0, .bitmap = {}},
                .count = 1});
  const auto traffic = security_receives(stack, parsed(datagram), RuntimeTime(1ms));
  EXPECT_TRUE(traffic.volatile_secure_messages.empty());
  EXPECT_TRUE(traffic.stateless_messages.empty());
  // None of the three counts as a rejection: they are not addressed to the stack, which is
  // different from being malformed.
  EXPECT_TRUE(traffic.rejected.empty());
  // Nothing was delivered from participant 2's volatile-secure writer.
  EXPECT_EQ(stack.volatile_reader.reliable_reader().writers().at(0).delivered_up_to, 0);
  const auto after = stack.poll(RuntimeTime(2ms));
  ASSERT_TRUE(after.has_value());
  // An empty vector rather than an absent result: the poll ran and had nothing to send.
  EXPECT_TRUE(after->empty());
}

// What the receive path routes to the stack: the stateless pair takes DATA
// only, by either id; a reader id of 00 00 00 00 reaches the volatile-secure
// reader only on a HEARTBEAT from its writer.
TEST(SecurityReceive, AddressesOnlyTheSubmessagesOfItsEndpoints) {
  using trellic_rtps::submessage_interpreter::ReaderBound;
  using trellic_rtps::submessage_interpreter::WriterBound;
  // The cases vary only the ids and the pointer's type; the submessages themselves stay
  // default-constructed.
  const sm::DataSubmessage data;
  const sm::DataFragSubmessage frag;
  const sm::HeartbeatSubmessage heartbeat;
  const sm::GapSubmessage gap;
  const sm::AckNackSubmessage acknack;
  const auto sedp_reader = trellic_rtps::wire_types::EntityId{{0x00, 0x00, 0x03},
                                                              trellic_rtps::wire_types::EntityKind::BuiltinReaderWithKey};
  struct Case {
    const char* name;
    // Built as reader id, writer id, then a pointer to the submessage.
    ReaderBound input;
    bool addressed;
  };
  // DATA_FRAG is refused at the stateless reader. A HEARTBEAT from the volatile-secure writer is
  // refused when it names a SEDP reader, so a named reader id has to be the stack's own.
  const Case cases[] = {
      {"DATA to the stateless reader", {ids::kStatelessMessageReader, sedp_reader, &data}, true},
      {"DATA from the stateless writer", {kEntityIdUnknown, ids::kStatelessMessageWriter, &data}, true},
      {"DATA_FRAG to the stateless reader", {ids::kStatelessMessageReader, kEntityIdUnknown, &frag}, false},
      {"DATA_FRAG to the volatile reader", {ids::kVolatileSecureReader, kEntityIdUnknown, &frag}, true},
      {"GAP to the volatile reader", {ids::kVolatileSecureReader, ids::kVolatileSecureWriter, &gap}, true},
      {"GAP from the volatile writer only", {kEntityIdUnknown, ids::kVolatileSecureWriter, &gap}, false},
      {"DATA from the volatile writer only", {kEntityIdUnknown, ids::kVolatileSecureWriter, &data}, false},
      {"HEARTBEAT from the volatile writer only", {kEntityIdUnknown, ids::kVolatileSecureWriter, &heartbeat}, true},
      {"HEARTBEAT to a SEDP reader", {sedp_reader, ids::kVolatileSecureWriter, &heartbeat}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SecurityBuiltinStack::addresses(c.input), c.addressed) << c.name;
  }
  // On the writer side, an ACKNACK reaches the volatile-secure writer but not the stateless
  // writer.
  EXPECT_TRUE(SecurityBuiltinStack::addresses(WriterBound{ids::kVolatileSecureWriter, sedp_reader, &acknack}));
  EXPECT_FALSE(SecurityBuiltinStack::addresses(WriterBound{ids::kStatelessMessageWriter, sedp_reader, &acknack}));
}

}  // namespace
}  // namespace trellic_discovery::security::testing
