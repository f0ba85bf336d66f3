#pragma once

// Requests written the way a peer sends them, and type objects that refer to
// other types by hash, for the TypeLookup tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "trellic/rtps/wire/submessages.hpp"
#include "trellic/types/type_lookup/type_lookup.hpp"
#include "trellic/types/type_object/minimal.hpp"
#include "trellic/types/testing/test_support.hpp"

namespace trellic_discovery::type_lookup::testing {

namespace ti = trellic_types::type_identifier;
namespace minimal = trellic_types::type_object::minimal;
using Bytes = std::vector<std::uint8_t>;

// A distinct hash per index below 65536.
inline ti::EquivalenceHash numbered_hash(std::uint32_t index) {
  ti::EquivalenceHash hash;
  hash.bytes[0] = static_cast<std::uint8_t>(index >> 8);
  hash.bytes[1] = static_cast<std::uint8_t>(index);
  hash.bytes[13] = 0x5A;
  return hash;
}

// A request record: the identifier list, then the continuation point when
// there is one, behind the encapsulation header 00 01 00 00 unless `bare`.
inline Bytes request_payload(const std::vector<ti::TypeIdentifier>& ids,
                             const std::optional<Bytes>& continuation_point = std::nullopt, bool bare = false) {
  trellic_cdr::buffer::BufferWriter writer(true);
  writer.write_u32(static_cast<std::uint32_t>(ids.size()));
  for (const auto& id : ids) EXPECT_TRUE(id.encode_into(writer).has_value());
  if (continuation_point) {
    writer.write_u32(static_cast<std::uint32_t>(continuation_point->size()));
    writer.write_bytes(*continuation_point);
  }
  Bytes record = writer.take_bytes();
  if (bare) return record;
  Bytes payload{0x00, 0x01, 0x00, 0x00};
  payload.insert(payload.end(), record.begin(), record.end());
  return payload;
}

inline trellic_rtps::submessages::DataSubmessage data_with_payload(Bytes payload, std::int64_t writer_sn = 7) {
  trellic_rtps::submessages::DataSubmessage data;
  data.reader_id = {{0x00, 0x03, 0x00}, trellic_rtps::wire_types::EntityKind::BuiltinReaderNoKey};
  data.writer_id = {{0x00, 0x03, 0x00}, trellic_rtps::wire_types::EntityKind::BuiltinWriterNoKey};
  data.writer_sn = writer_sn;
  data.payload = trellic_rtps::SharedBytes(std::move(payload));
  return data;
}

// A final struct whose members have the given types, in order.
inline minimal::MinimalTypeObject struct_of(const std::vector<ti::TypeIdentifier>& member_types) {
  minimal::MinimalStructType type{0x0001, ti::None{}, {}};
  std::uint32_t member_id = 0;
  for (const auto& member_type : member_types) type.member_seq.push_back({member_id++, 0, member_type, {1, 2, 3, 4}});
  return {type};
}

inline ti::TypeIdentifier minimal_id(const ti::EquivalenceHash& hash) { return ti::EquivalenceHashMinimal{hash}; }
inline ti::TypeIdentifier complete_id(const ti::EquivalenceHash& hash) { return ti::EquivalenceHashComplete{hash}; }

}  // namespace trellic_discovery::type_lookup::testing
