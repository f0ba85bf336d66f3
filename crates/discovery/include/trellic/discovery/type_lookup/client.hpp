#pragma once

// The TypeLookup client: the requests this participant has outstanding, each
// with the callable that receives its reply. Replies are matched to requests
// by the writer sequence number of the reply's DATA, which the answering
// server copies from the request.

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <variant>

#include "trellic/discovery/type_lookup/type_lookup_error.hpp"
#include "trellic/rtps/wire/submessages.hpp"
#include "trellic/types/type_lookup/type_lookup.hpp"

namespace trellic_discovery::type_lookup::client {

using trellic_types::type_lookup::GetTypeDependenciesReply;
using trellic_types::type_lookup::GetTypesReply;

using TypeLookupReply = std::variant<GetTypesReply, GetTypeDependenciesReply>;

// The writer sequence number of the request's DATA.
using RequestId = std::uint64_t;

// Receives the reply of one request; called at most once, then destroyed.
using Pending = std::move_only_function<void(TypeLookupReply)>;

struct TypeLookupClient {
  static constexpr std::uint64_t kDefaultMaxPending = 256;

  std::deque<RequestId> request_queue;  // outstanding requests, oldest first
  std::map<RequestId, Pending> pending;
  RequestId next_request_id = 1;
  std::uint64_t max_pending = kDefaultMaxPending;

  // Hands the reply to the request's callable and forgets the request: true.
  // Without an outstanding request of that id the reply is dropped: false.
  bool handle_reply(RequestId id, TypeLookupReply reply);

  // One DATA addressed to the reply reader: its payload read as a getTypes
  // reply and handed on under its writer sequence number. A payload that is
  // no getTypes reply fails and changes nothing.
  std::expected<bool, TypeLookupError> handle_reply_data(const trellic_rtps::submessages::DataSubmessage& data);
};

}  // namespace trellic_discovery::type_lookup::client
