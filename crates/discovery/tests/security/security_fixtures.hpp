/*
 * Builds the starting point the security tests share: a builtin security stack for participant 1
 * that has already processed participant 2's SPDP announcement, plus generic messages and DATA
 * submessages addressed to the volatile-secure or the stateless pair. The decoding helpers turn
 * outbound datagrams back into submessages. They give either the kind names per datagram or the
 * single submessage of one type, so tests can compare what poll() emits.
 */
#pragma once

// A security stack of participant 1 that has heard participant 2 announce
// all four security endpoints, and the messages participant 2 sends it.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "security/endpoint_ids.hpp"
#include "trellic/discovery/security/stack.hpp"
#include "trellic/discovery/spdp/reader.hpp"
#include "trellic/discovery/testing/discovery_fixtures.hpp"
#include "trellic/rtps/wire/datagram.hpp"
#include "trellic/rtps/wire/message_builder.hpp"
#include "trellic/rtps/wire/shared_bytes.hpp"
#include "trellic/rtps/wire/submessages.hpp"
#include "trellic/security/testing/support/message_bytes.hpp"

namespace trellic_discovery::security::testing {

namespace ids = endpoint_ids;
namespace sm = trellic_rtps::submessages;
using trellic_discovery::testing::participant;
using trellic_discovery::testing::prefix_of;
using trellic_rtps::wire_types::SequenceNumber;
using trellic_security::generic_message::ParticipantGenericMessage;

inline constexpr std::uint8_t kLocal = 1;
inline constexpr std::uint8_t kRemote = 2;
// Four adjacent bits, 22 through 25, giving 0x3C00000; an announcement with this set is the one
// that names all four security endpoints.
inline constexpr std::uint32_t kAllSecurityEndpoints = 0xFu << 22;

// The GUID prefix is derived from the same id as the participant data, so the announcement's
// sender and its contents agree.
inline spdp::SpdpAnnouncement announcement(std::uint8_t id, std::uint32_t endpoint_set) {
  auto data = participant(id);
  data.builtin_endpoint_set = endpoint_set;
  return {std::move(data), prefix_of(id), {0x01, 0xF0}};
}

// Returned by value, so each test gets a fresh stack and no delivered or acknowledged sequence
// numbers carry over. Handling the announcement first is what gives the stack its proxies for
// participant 2's endpoints.
inline stack::SecurityBuiltinStack stack_knowing_remote() {
  stack::SecurityBuiltinStack stack(prefix_of(kLocal), {0x01, 0xF0});
  stack.handle_remote_endpoints(announcement(kRemote, kAllSecurityEndpoints));
  return stack;
}

// The single message_data entry always has the same class_id, so messages built here differ only
// in message_class_id, which is what class_ids compares.
inline ParticipantGenericMessage message_with_class(std::string class_id) {
  return {.message_class_id = std::move(class_id), .message_data = {{.class_id = "DDS:Crypto:AES_GCM_GMAC"}}};
}

// A DATA payload carrying the message, encapsulated as CDR little endian.
inline std::vector<std::uint8_t> payload_of(const ParticipantGenericMessage& message) {
  // The body is prefixed with a CDR little-endian encapsulation header, the form the receive tests
  // expect to decode.
  return trellic_security::testing::encapsulated_le(trellic_security::testing::encode_generic_message(message));
}

// Both ids are filled in; tests that check routing by a single id overwrite reader_id afterwards.
inline sm::DataSubmessage volatile_data(SequenceNumber sn, std::vector<std::uint8_t> payload) {
  return {.reader_id = ids::kVolatileSecureReader,
          .writer_id = ids::kVolatileSecureWriter,
          .writer_sn = sn,
          .payload = trellic_rtps::SharedBytes(std::move(payload))};
}

// Like volatile_data, but addressed to the stateless reader and writer.
inline sm::DataSubmessage stateless_data(SequenceNumber sn, std::vector<std::uint8_t> payload) {
  return {.reader_id = ids::kStatelessMessageReader,
          .writer_id = ids::kStatelessMessageWriter,
          .writer_sn = sn,
          .payload = trellic_rtps::SharedBytes(std::move(payload))};
}

inline std::vector<std::string> class_ids(const std::vector<ParticipantGenericMessage>& messages) {
  std::vector<std::string> ids;
  for (const auto& message : messages) ids.push_back(message.message_class_id);
  return ids;
}

// The submessages of each outgoing datagram that the tests look at, by
// kind, in wire order; any other submessage is left out.
inline std::vector<std::vector<std::string>> kinds_of(
    const std::vector<trellic_rtps::message_builder::OutboundDatagram>& datagrams) {
  std::vector<std::vector<std::string>> kinds;
  for (const auto& datagram : datagrams) {
    // One inner vector is added per datagram before decoding, so indices stay aligned with the
    // input even for an empty or undecodable datagram.
    auto& names = kinds.emplace_back();
    const auto parsed = trellic_rtps::datagram::decode_datagram(datagram.bytes);
    if (!parsed) {
      // A failed decode shows up as this one name instead of the datagram being dropped, so a
      // comparison still fails visibly.
      names.push_back("undecodable");
      continue;
    }
    for (const auto& submessage : parsed->submessages) {
      // A variant holds one alternative, so at most one of these checks adds a name per
      // submessage.
      if (std::holds_alternative<sm::DataSubmessage>(submessage)) names.push_back("DATA");
      if (std::holds_alternative<sm::DataFragSubmessage>(submessage)) names.push_back("DATA_FRAG");
      if (std::holds_alternative<sm::HeartbeatSubmessage>(submessage)) names.push_back("HEARTBEAT");
      if (std::holds_alternative<sm::AckNackSubmessage>(submessage)) names.push_back("ACKNACK");
      if (std::holds_alternative<sm::GapSubmessage>(submessage)) names.push_back("GAP");
    }
  }
  return kinds;
}

// The only submessage of kind Submessage in a datagram.
template <typename Submessage>
Submessage only(const trellic_rtps::message_builder::OutboundDatagram& datagram) {
  const auto parsed = trellic_rtps::datagram::decode_datagram(datagram.bytes);
  // EXPECT rather than ASSERT lets the helper still return a value: a failed decode or a count
  // other than one fails the test, but it carries on.
  EXPECT_TRUE(parsed.has_value());
  std::vector<Submessage> found;
  if (parsed) {
    for (const auto& submessage : parsed->submessages) {
      if (const auto* wanted = std::get_if<Submessage>(&submessage)) found.push_back(*wanted);
    }
  }
  EXPECT_EQ(found.size(), 1u);
  // With no match a default-constructed submessage comes back; with several, the first one.
  return found.empty() ? Submessage{} : found.front();
}

}  // namespace trellic_discovery::security::testing
