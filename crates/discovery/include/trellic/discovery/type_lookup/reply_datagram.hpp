#pragma once

// The datagram that carries one TypeLookup reply back to the requester: one
// DATA from the reply writer to the reply reader, whose writer sequence
// number repeats the request's.

#include <expected>
#include <optional>

#include "trellic/discovery/type_lookup/client.hpp"
#include "trellic/discovery/type_lookup/type_lookup_error.hpp"
#include "trellic/rtps/wire/message_builder.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_discovery::type_lookup {

using trellic_rtps::message_builder::OutboundDatagram;
using trellic_rtps::wire_types::GuidPrefix;
using trellic_rtps::wire_types::Locator;
using trellic_rtps::wire_types::SequenceNumber;

// A reply that the server produced and that is still to be sent.
struct ReplyToSend {
  client::TypeLookupReply reply;
  SequenceNumber sequence_number = 0;  // the request DATA's writer sequence number
  Locator destination;                 // where the request came from
};

// The reply datagram under this participant's prefix, addressed to the
// destination; none when the destination is no UDPv4 locator.
std::expected<std::optional<OutboundDatagram>, TypeLookupError> encode_reply_datagram(const ReplyToSend& reply,
                                                                                      const GuidPrefix& local_prefix);

}  // namespace trellic_discovery::type_lookup
