/*
 * Answers TypeLookup requests from the type registry. A getTypes request returns the stored object
 * for each known equivalence hash. A getTypeDependencies request gathers the transitive
 * dependencies of every requested hash into one ordered map and returns it in pages of page_size_
 * entries. The continuation point carries the index of the next page. Nothing is kept between
 * requests: each page is recomputed from the registry and that index.
 */
#include "trellic/discovery/type_lookup/server.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "trellic/foundation/endian.hpp"
#include "trellic/foundation/fatal.hpp"

namespace trellic_discovery::type_lookup::server {

namespace {

namespace ti = trellic_types::type_identifier;
using trellic_types::type_information::TypeIdentifierWithSize;
using trellic_types::type_lookup::ContinuationPoint;
using trellic_types::type_object::TypeObject;

// The hash of an equivalence-hash identifier; none for every other kind.
const ti::EquivalenceHash* hash_of(const ti::TypeIdentifier& identifier) {
  if (const auto* minimal = identifier.get_if<ti::EquivalenceHashMinimal>()) return &minimal->hash;
  if (const auto* complete = identifier.get_if<ti::EquivalenceHashComplete>()) return &complete->hash;
  return nullptr;
}

// The length of the stored object's serialisation, envelope octet included,
// the minimal object preferred; 0 when the hash is unknown, the object does
// not encode or its length does not fit 32 bits.
std::uint32_t serialized_size(const TypeRegistry& registry, const ti::EquivalenceHash& hash) {
  TypeObject object;
  if (const auto minimal = registry.minimal.find(hash); minimal != registry.minimal.end()) {
    object.object = minimal->second;
  } else if (const auto complete = registry.complete.find(hash); complete != registry.complete.end()) {
    object.object = complete->second;
  } else {
    return 0;
  }
  // The size is that of a full little-endian encoding, computed once per dependency. An encoding
  // failure and a length over 32 bits both report 0, the same as an unknown hash.
  const auto bytes = object.to_bytes_le();
  if (!bytes || bytes->size() > std::numeric_limits<std::uint32_t>::max()) return 0;
  return static_cast<std::uint32_t>(bytes->size());
}

// The first eight octets as a little-endian index; 0 when there are fewer.
std::uint64_t start_index(const ContinuationPoint& point) {
  // A point shorter than eight octets, such as the empty one of a first request, starts at index
  // 0. Any octets past the eighth are ignored.
  if (point.bytes.size() < sizeof(std::uint64_t)) return 0;
  return trellic_foundation::endian::load<std::uint64_t>(point.bytes.data(), /*little_endian=*/true);
}

// The inverse of start_index: eight octets holding the index, little endian.
ContinuationPoint continuation_at(std::uint64_t index) {
  ContinuationPoint point;
  point.bytes.resize(sizeof(std::uint64_t));
  trellic_foundation::endian::store<std::uint64_t>(point.bytes.data(), index, /*little_endian=*/true);
  return point;
}

}  // namespace

TypeLookupServer::TypeLookupServer(std::uint64_t page_size) : page_size_(page_size) {
  // A zero page size would return empty pages forever, with a continuation point that never
  // advances.
  if (page_size_ == 0) trellic_foundation::fatal("TypeLookup page size must be at least 1");
}

GetTypesReply TypeLookupServer::handle_get_types(const GetTypesRequest& request) const {
  GetTypesReply reply;
  reply.types.reserve(request.type_ids.size());
  // Identifiers that are not equivalence hashes, and hashes the registry lacks, are skipped. The
  // reply can therefore hold fewer objects than were requested and does not say which are missing.
  for (const auto& identifier : request.type_ids) {
    if (const auto* minimal = identifier.get_if<ti::EquivalenceHashMinimal>()) {
      if (const auto found = registry.minimal.find(minimal->hash); found != registry.minimal.end()) {
        reply.types.push_back(TypeObject{found->second});
      }
    } else if (const auto* complete = identifier.get_if<ti::EquivalenceHashComplete>()) {
      if (const auto found = registry.complete.find(complete->hash); found != registry.complete.end()) {
        reply.types.push_back(TypeObject{found->second});
      }
    }
  }
  return reply;
}

GetTypeDependenciesReply TypeLookupServer::handle_get_type_dependencies(
    const GetTypeDependenciesRequest& request) const {
  // The map drops dependencies shared by several roots and orders the rest by hash. That order is
  // what makes a page index mean the same thing across requests.
  std::map<ti::EquivalenceHash, std::uint32_t> sizes;
  for (const auto& identifier : request.type_ids) {
    const auto* root = hash_of(identifier);
    if (root == nullptr) continue;
    for (const auto& dependency : registry.transitive_dependencies(*root, kMaxDependenciesPerType)) {
      if (!sizes.contains(dependency)) sizes.emplace(dependency, serialized_size(registry, dependency));
    }
  }

  GetTypeDependenciesReply reply;
  const std::uint64_t start = start_index(request.continuation_point);
  // A start at or past the end, such as an index from an earlier and longer result, yields an
  // empty reply with no continuation point.
  if (sizes.size() <= start) return reply;
  // For example, 25 dependencies, page size 10 and start 20 give end = 20 + min(10, 5) = 25. That
  // is the last page, so no continuation point is set.
  const std::uint64_t end = start + std::min<std::uint64_t>(page_size_, sizes.size() - start);
  reply.dependent_typeids.reserve(end - start);
  auto entry = std::next(sizes.begin(), static_cast<std::ptrdiff_t>(start));
  for (std::uint64_t index = start; index < end; ++index, ++entry) {
    // Every dependency is reported as a minimal-hash identifier, even one found only among the
    // complete objects.
    reply.dependent_typeids.push_back(TypeIdentifierWithSize{ti::EquivalenceHashMinimal{entry->first}, entry->second});
  }
  if (end < sizes.size()) reply.continuation_point = continuation_at(end);
  return reply;
}

std::expected<ReplyToSend, TypeLookupError> TypeLookupServer::handle_request(
    const trellic_rtps::submessages::DataSubmessage& request, const Locator& source) const {
  auto decoded = decode_request(request.payload.span());
  if (!decoded) return std::unexpected(TypeLookupError::MalformedRequest);
  // The reply takes the request's sequence number and goes back to the locator the request came
  // from.
  ReplyToSend answer{{}, request.writer_sn, source};
  if (const auto* types_request = std::get_if<GetTypesRequest>(&*decoded)) {
    answer.reply = handle_get_types(*types_request);
  } else {
    // decode_request yields only these two kinds, so this branch holds a dependencies request.
    answer.reply = handle_get_type_dependencies(std::get<GetTypeDependenciesRequest>(*decoded));
  }
  return answer;
}

}  // namespace trellic_discovery::type_lookup::server
