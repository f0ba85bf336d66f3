/*
 * Matches TypeLookup replies to pending requests by request id, which is the reply's writer
 * sequence number, and runs each request's callback.
 */
#include "trellic/discovery/type_lookup/client.hpp"

#include <algorithm>
#include <utility>

#include "type_lookup/payload.hpp"

namespace trellic_discovery::type_lookup::client {

bool TypeLookupClient::handle_reply(RequestId id, TypeLookupReply reply) {
  // extract removes the callback before it runs, so a repeated reply for the same id finds nothing
  // and returns false. The id is also dropped from the queue.
  auto entry = pending.extract(id);
  if (entry.empty()) return false;
  if (const auto queued = std::find(request_queue.begin(), request_queue.end(), id); queued != request_queue.end()) {
    request_queue.erase(queued);
  }
  entry.mapped()(std::move(reply));
  return true;
}

std::expected<bool, TypeLookupError> TypeLookupClient::handle_reply_data(
    const trellic_rtps::submessages::DataSubmessage& data) {
  trellic_types::type_lookup::BufferReader reader(record_bytes(data.payload.span()), /*little_endian=*/true);
  auto reply = GetTypesReply::decode_from(reader);
  if (!reply) return std::unexpected(TypeLookupError::MalformedReply);
  return handle_reply(static_cast<RequestId>(data.writer_sn), TypeLookupReply{std::move(*reply)});
}

}  // namespace trellic_discovery::type_lookup::client
