// TypeLookup requests as the server receives them: the input is the
// serialized payload of one DATA to the request reader. A server whose
// registry holds a few types that depend on each other answers it; every
// answer that fits a datagram must decode back to the same reply, echo the
// request's sequence number and go to the requester.
#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "type_lookup/entity_ids.hpp"
#include "type_lookup/payload.hpp"
#include "trellic/discovery/type_lookup/server.hpp"
#include "trellic/rtps/wire/datagram.hpp"

namespace {

namespace ti = trellic_types::type_identifier;
namespace tl = trellic_discovery::type_lookup;
using trellic_rtps::wire_types::GuidPrefix;
using trellic_rtps::wire_types::Locator;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

// Hash i has its first octet i.
ti::EquivalenceHash hash_number(std::uint8_t i) {
  ti::EquivalenceHash hash;
  hash.bytes[0] = i;
  return hash;
}

trellic_types::type_object::MinimalTypeObject struct_of(std::vector<ti::TypeIdentifier> member_types) {
  trellic_types::type_object::minimal::MinimalStructType type{0x0001, ti::None{}, {}};
  std::uint32_t member_id = 0;
  for (auto& member_type : member_types) type.member_seq.push_back({member_id++, 0, std::move(member_type), {}});
  return {type};
}

// 1 -> {2, 3}, 2 -> {3, 4 (unregistered)}, 3 -> {1} (a cycle), 5 complete only.
const tl::server::TypeLookupServer& server() {
  static const tl::server::TypeLookupServer instance = [] {
    tl::server::TypeLookupServer built(2);
    built.registry.minimal[hash_number(1)] = struct_of({ti::EquivalenceHashMinimal{hash_number(2)},
                                                        ti::EquivalenceHashComplete{hash_number(3)}});
    built.registry.minimal[hash_number(2)] = struct_of({ti::EquivalenceHashMinimal{hash_number(3)},
                                                        ti::EquivalenceHashMinimal{hash_number(4)}});
    built.registry.minimal[hash_number(3)] = struct_of({ti::EquivalenceHashMinimal{hash_number(1)}});
    trellic_types::type_object::complete::CompleteStructType complete;
    complete.header.detail.type_name = "Five";
    built.registry.complete[hash_number(5)] = {complete};
    return built;
  }();
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  trellic_rtps::submessages::DataSubmessage request;
  request.reader_id = tl::entity_ids::kRequestReader;
  request.writer_sn = static_cast<std::int64_t>(size) - 3;
  request.payload = trellic_rtps::SharedBytes::copy_of(std::span(data, size));
  const Locator requester = Locator::udp_v4({127, 0, 0, 1}, 7413);

  const auto answer = server().handle_request(request, requester);
  if (!answer) return 0;
  const GuidPrefix local{{0x01, 0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
  const auto datagram = tl::encode_reply_datagram(*answer, local);
  if (!datagram) return 0;  // a reply too large for one DATA
  require(datagram->has_value() && *(*datagram)->targets == std::vector<Locator>{requester});

  const auto parsed = trellic_rtps::datagram::decode_datagram((*datagram)->bytes);
  require(parsed.has_value() && parsed->guid_prefix == local && parsed->submessages.size() == 1);
  const auto* reply = std::get_if<trellic_rtps::submessages::DataSubmessage>(&parsed->submessages[0]);
  require(reply != nullptr && reply->writer_sn == request.writer_sn &&
          reply->reader_id == tl::entity_ids::kReplyReader && reply->writer_id == tl::entity_ids::kReplyWriter);
  if (const auto* types = std::get_if<trellic_types::type_lookup::GetTypesReply>(&answer->reply)) {
    trellic_cdr::buffer::BufferReader reader(tl::record_bytes(reply->payload.span()), true);
    const auto decoded = trellic_types::type_lookup::GetTypesReply::decode_from(reader);
    require(decoded.has_value() && *decoded == *types);
  } else {
    const auto& dependencies = std::get<trellic_types::type_lookup::GetTypeDependenciesReply>(answer->reply);
    require(dependencies.dependent_typeids.size() <= server().page_size());
  }
  return 0;
}
