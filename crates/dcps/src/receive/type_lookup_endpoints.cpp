// The TypeLookup service's side of the user receive path. The server and the
// client are each locked only for the call into them; the reply is encoded
// after the server's lock is released and leaves through the user socket with
// the thread's other answers.

#include "receive/endpoint_handlers.hpp"
#include "runtime/runtime_core.hpp"
#include "trellic/discovery/builtin_entity_ids.hpp"
#include "trellic/discovery/type_lookup/reply_datagram.hpp"

namespace trellic_dcps::runtime {

namespace {

namespace ids = trellic_discovery::builtin_entity_ids;
using trellic_discovery::type_lookup::ReplyToSend;

void answer_request(RuntimeCore& runtime, const trellic_rtps::submessages::DataSubmessage& request,
                    const Locator& source, Outbox& outbox) {
  std::optional<ReplyToSend> reply;
  if (auto server = runtime.type_lookup_server().lock()) {
    if (auto answered = (*server)->handle_request(request, source)) reply = std::move(*answered);
  }
  if (!reply) return;
  auto datagram = trellic_discovery::type_lookup::encode_reply_datagram(*reply, runtime.guid_prefix());
  if (datagram && *datagram) outbox.push_back(std::move(**datagram));
}

}  // namespace

void to_type_lookup(RuntimeCore& runtime, const ReaderBound& input, const Locator& source, Outbox& outbox) {
  const auto* data = input.data();
  if (data == nullptr) return;
  if (input.reader_id == ids::kTypeLookupRequestReader) {
    answer_request(runtime, *data, source, outbox);
  } else if (input.reader_id == ids::kTypeLookupReplyReader) {
    if (auto client = runtime.type_lookup_client().lock()) (void)(*client)->handle_reply_data(*data);
  }
}

}  // namespace trellic_dcps::runtime
