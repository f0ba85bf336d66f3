#pragma once

// The TypeLookup server: answers getTypes and getTypeDependencies requests
// from the participant's type registry. It keeps no state per requester;
// dependency lists are recomputed for every request and paged by a
// continuation point that the requester sends back.

#include <cstdint>
#include <expected>

#include "trellic/discovery/type_lookup/reply_datagram.hpp"
#include "trellic/discovery/type_lookup/request.hpp"
#include "trellic/discovery/type_lookup/type_lookup_error.hpp"
#include "trellic/rtps/wire/submessages.hpp"
#include "trellic/types/resolve/type_registry.hpp"
#include "trellic/types/type_lookup/type_lookup.hpp"

namespace trellic_discovery::type_lookup::server {

using trellic_types::resolve::TypeRegistry;
using trellic_types::type_lookup::GetTypeDependenciesReply;
using trellic_types::type_lookup::GetTypesReply;

class TypeLookupServer {
 public:
  static constexpr std::uint64_t kDefaultPageSize = 100;
  // The most hashes one identifier's dependency walk lists.
  static constexpr std::uint64_t kMaxDependenciesPerType = 4096;

  // A page size of 0 would never make progress and stops the program.
  explicit TypeLookupServer(std::uint64_t page_size = kDefaultPageSize);

  // Filled directly by whoever owns the server; the handlers only read it.
  TypeRegistry registry;

  // The most dependency identifiers in one reply.
  std::uint64_t page_size() const { return page_size_; }

  // The objects behind the request's equivalence-hash identifiers, in request
  // order (twice when named twice); other identifiers and unknown hashes add
  // nothing.
  GetTypesReply handle_get_types(const GetTypesRequest& request) const;

  // The transitive dependencies of the request's hash identifiers, each hash
  // once, ascending, as minimal identifiers with the size of their serialised
  // object (0 when unknown or unencodable); one page from the continuation
  // point on.
  GetTypeDependenciesReply handle_get_type_dependencies(const GetTypeDependenciesRequest& request) const;

  // One DATA addressed to the request reader, received from `source`: the
  // request decoded and answered. The caller encodes the reply with
  // encode_reply_datagram once it no longer needs the server. A payload that
  // is neither request kind fails and is answered by nothing.
  std::expected<ReplyToSend, TypeLookupError> handle_request(const trellic_rtps::submessages::DataSubmessage& request,
                                                             const Locator& source) const;

 private:
  std::uint64_t page_size_;
};

}  // namespace trellic_discovery::type_lookup::server
