/*
 * Turns a TypeLookup reply into a datagram ready to send. The reply is serialized behind the
 * encapsulation header, wrapped in one DATA from the reply writer to the peer's reply reader, and
 * addressed to the requester's locator. The DATA carries the request's sequence number, which the
 * client uses as the request id to match the reply.
 */
#include "trellic/discovery/type_lookup/reply_datagram.hpp"

#include <memory>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "type_lookup/entity_ids.hpp"
#include "type_lookup/payload.hpp"
#include "trellic/rtps/wire/datagram.hpp"

namespace trellic_discovery::type_lookup {

namespace {

// The encapsulation header followed by the reply, little endian.
std::expected<std::vector<std::uint8_t>, TypeLookupError> serialize(const client::TypeLookupReply& reply) {
  trellic_types::type_lookup::BufferWriter writer(/*little_endian=*/true);
  writer.write_bytes(kReplyEncapsulation);
  const bool encoded = std::visit([&writer](const auto& record) { return record.encode_into(writer).has_value(); },
                                  reply);
  if (!encoded) {
    // The error names which of the two reply kinds failed to encode.
    return std::unexpected(std::holds_alternative<client::GetTypesReply>(reply)
                               ? TypeLookupError::ReplyEncodeFailed
                               : TypeLookupError::DependenciesReplyEncodeFailed);
  }
  return writer.take_bytes();
}

}  // namespace

std::expected<std::optional<OutboundDatagram>, TypeLookupError> encode_reply_datagram(const ReplyToSend& reply,
                                                                                      const GuidPrefix& local_prefix) {
  auto payload = serialize(reply.reply);
  if (!payload) return std::unexpected(payload.error());

  trellic_rtps::submessages::DataSubmessage data;
  data.reader_id = entity_ids::kReplyReader;
  data.writer_id = entity_ids::kReplyWriter;
  data.writer_sn = reply.sequence_number;
  data.payload = trellic_rtps::SharedBytes(std::move(*payload));
  const trellic_rtps::wire_types::RtpsHeader header{local_prefix, {}, trellic_rtps::wire_types::kTrellicVendorId};
  auto bytes = trellic_rtps::datagram::encode_data_datagram(header, std::span(&data, 1));
  if (!bytes) return std::unexpected(TypeLookupError::ReplyDatagramEncodeFailed);

  // The datagram is fully encoded before the destination is checked, so an encoding failure is
  // reported whatever the destination. A destination that is not UDPv4 yields no datagram rather
  // than an error.
  if (reply.destination.kind != trellic_rtps::wire_types::kLocatorKindUdpV4) return std::nullopt;
  return OutboundDatagram{std::move(*bytes),
                          std::make_shared<const std::vector<Locator>>(1, reply.destination)};
}

}  // namespace trellic_discovery::type_lookup
