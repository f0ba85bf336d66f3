// Drives the TypeLookup record decoders with arbitrary bytes. The first byte
// picks the byte order (bit 0) and the record (bits 1-2). A getTypes reply
// that decodes must round-trip; its minimal objects then fill a registry (the
// i-th under a hash whose first octet is i) on which every pair of them is
// matched and every dependency walk is run, so that hostile object graphs
// exercise the registry and assignability as well.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

#include "trellic/types/assignability/type_matcher.hpp"
#include "trellic/types/resolve/type_registry.hpp"
#include "trellic/types/type_lookup/type_lookup.hpp"

namespace {

using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;
namespace ti = trellic_types::type_identifier;
namespace tl = trellic_types::type_lookup;

constexpr std::size_t kMaxRegisteredObjects = 16;

ti::EquivalenceHash hash_number(std::size_t i) {
  ti::EquivalenceHash hash;
  hash.bytes[0] = static_cast<std::uint8_t>(i);
  return hash;
}

void exercise_registry(const tl::GetTypesReply& reply) {
  trellic_types::resolve::TypeRegistry registry;
  std::size_t count = 0;
  for (const auto& object : reply.types) {
    if (count == kMaxRegisteredObjects) break;
    if (const auto* minimal = std::get_if<trellic_types::type_object::MinimalTypeObject>(&object.object)) {
      registry.minimal[hash_number(count)] = *minimal;
    } else {
      registry.complete[hash_number(count)] = std::get<trellic_types::type_object::CompleteTypeObject>(object.object);
    }
    ++count;
  }
  const trellic_types::type_matcher::TypeMatcher matcher(trellic_types::type_matcher::kWriterSideFlags);
  for (std::size_t w = 0; w < count; ++w) {
    (void)registry.transitive_dependencies(hash_number(w), 4096);
    for (std::size_t r = 0; r < count; ++r) {
      (void)matcher.match_types(ti::EquivalenceHashMinimal{hash_number(w)}, ti::EquivalenceHashMinimal{hash_number(r)},
                                registry);
    }
  }
}

void types_reply(std::span<const std::uint8_t> input, bool little) {
  BufferReader reader(input, little);
  auto reply = tl::GetTypesReply::decode_from(reader);
  if (!reply) return;
  BufferWriter writer(little);
  if (reply->encode_into(writer)) {
    const auto bytes = writer.take_bytes();
    BufferReader again(bytes, little);
    auto redecoded = tl::GetTypesReply::decode_from(again);
    if (!redecoded || !(*redecoded == *reply)) std::abort();
  }
  exercise_registry(*reply);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool little = (data[0] & 1) != 0;
  const std::span<const std::uint8_t> input(data + 1, size - 1);
  BufferReader reader(input, little);
  switch ((data[0] >> 1) & 3) {
    case 0: (void)tl::GetTypesRequest::decode_from(reader); break;
    case 1: (void)tl::GetTypeDependenciesRequest::decode_from(reader); break;
    case 2: (void)tl::ContinuationPoint::decode_from(reader); break;
    default: types_reply(input, little); break;
  }
  return 0;
}
