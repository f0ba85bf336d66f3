#pragma once

// The participant's security builtin endpoints: the stateless message writer
// and reader, and the reliable volatile-secure message writer and reader.
// The stack adds the remote endpoints of each discovered participant that
// announces them, runs the reliability protocol of the volatile-secure pair
// and decodes the messages both readers receive. It writes no message of its
// own and authenticates nothing. Pure protocol state: the caller hands in
// announcements, the received submessages that address the stack and the
// time, and sends what poll returns.

#include <expected>
#include <vector>

#include "trellic/discovery/security/stateless.hpp"
#include "trellic/discovery/security/volatile_secure.hpp"
#include "trellic/discovery/spdp/reader.hpp"
#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/endpoints/reliable_writer.hpp"
#include "trellic/rtps/endpoints/submessage_interpreter.hpp"
#include "trellic/rtps/wire/wire_error.hpp"
#include "trellic/rtps/wire/wire_types.hpp"
#include "trellic/security/generic_message.hpp"
#include "trellic/security/security_error.hpp"

namespace trellic_discovery::security::stack {

using stateless::StatelessMessageReader;
using stateless::StatelessMessageWriter;
using trellic_rtps::WireError;
using trellic_rtps::reliable_writer::Datagrams;
using trellic_rtps::reliable_writer::ReliableWriter;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::submessage_interpreter::ReaderBound;
using trellic_rtps::submessage_interpreter::SubmessageContext;
using trellic_rtps::submessage_interpreter::WriterBound;
using trellic_rtps::wire_types::GuidPrefix;
using trellic_rtps::wire_types::VendorId;
using trellic_security::SecurityError;
using trellic_security::generic_message::ParticipantGenericMessage;
using volatile_secure::VolatileSecureMessageReader;

// What the submessages handed to the stack gave, in wire order. A message
// that does not decode is dropped alone: the others of its datagram are
// still taken.
struct SecurityTraffic {
  std::vector<ParticipantGenericMessage> stateless_messages;
  std::vector<ParticipantGenericMessage> volatile_secure_messages;
  std::vector<SecurityError> rejected;
};

struct SecurityBuiltinStack {
  SecurityBuiltinStack(const GuidPrefix& local_prefix, VendorId vendor_id);

  // Adds the stateless pair when the participant announces both stateless
  // endpoints and the volatile-secure pair when it announces both of those,
  // addressed to its metatraffic unicast locator, else its default unicast
  // locator, else nowhere. Known endpoints are replaced. An announcement
  // carried under the stack's own prefix adds nothing.
  void handle_remote_endpoints(const spdp::SpdpAnnouncement& participant);

  // Whether the submessage addresses one of the stack's endpoints: a DATA
  // the stateless reader or writer by id; a DATA, DATA_FRAG or GAP the
  // volatile-secure reader; a HEARTBEAT that reader, or 00 00 00 00 and the
  // volatile-secure writer; an ACKNACK or NACK_FRAG that writer.
  static bool addresses(const ReaderBound& input);
  static bool addresses(const WriterBound& input);

  // Hands a submessage to the endpoint it addresses (nothing for any other),
  // adding what the readers decode to traffic.
  void handle(const SubmessageContext& context, const ReaderBound& input, RuntimeTime now, SecurityTraffic& traffic);
  // An ACKNACK or NACK_FRAG that came at now.
  void handle(const SubmessageContext& context, const WriterBound& input, RuntimeTime now);

  // The volatile-secure writer's repairs and heartbeats, then the reader's
  // acknowledgements. The first error discards the whole poll's datagrams.
  std::expected<Datagrams, WireError> poll(RuntimeTime now);

  ReliableWriter volatile_writer;
  StatelessMessageWriter stateless_writer;
  StatelessMessageReader stateless_reader;
  VolatileSecureMessageReader volatile_reader;
  GuidPrefix guid_prefix;
};

}  // namespace trellic_discovery::security::stack
