#pragma once

// The types that the serving process registers, shared with the test that
// asks for them:
//   record      refers to point, colour and int32; stored minimal and complete
//   point       refers to coordinate
//   coordinate  refers to int32 only
//   colour      stored only as a complete object
//   wide        refers to kWideMembers leaf structs, more dependencies than
//               one reply carries

#include <cstdint>
#include <string>
#include <vector>

#include "trellic/discovery/testing/type_lookup/type_lookup_fixtures.hpp"
#include "trellic/rtps/wire/wire_types.hpp"
#include "trellic/types/resolve/type_registry.hpp"
#include "trellic/types/type_object/complete.hpp"

namespace trellic_dcps::type_lookup_testing {

namespace ti = trellic_types::type_identifier;
namespace complete = trellic_types::type_object::complete;
using trellic_discovery::type_lookup::testing::minimal_id;
using trellic_discovery::type_lookup::testing::numbered_hash;
using trellic_discovery::type_lookup::testing::struct_of;

inline const trellic_rtps::wire_types::GuidPrefix kServingPrefix{{0x5E, 0x77, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};

inline constexpr std::uint32_t kWideMembers = 120;

struct ServedHashes {
  ti::EquivalenceHash record = numbered_hash(1);
  ti::EquivalenceHash point = numbered_hash(2);
  ti::EquivalenceHash colour = numbered_hash(3);
  ti::EquivalenceHash coordinate = numbered_hash(4);
  ti::EquivalenceHash wide = numbered_hash(5);
  // Ascending with the index.
  ti::EquivalenceHash leaf(std::uint32_t index) const { return numbered_hash(1000 + index); }
};

inline const ti::TypeIdentifier kInt32{ti::Primitive{ti::PrimitiveKind::Int32}};

// A final complete struct named `name` with one member per type, named m0, m1, ...
inline complete::CompleteTypeObject complete_struct(const char* name, const std::vector<ti::TypeIdentifier>& types) {
  complete::CompleteStructType type{0x0001, {ti::None{}, {{}, std::nullopt, name}}, {}};
  std::uint32_t member_id = 0;
  for (const auto& member_type : types) {
    type.member_seq.push_back({member_id, 0, member_type, {"m" + std::to_string(member_id), {}, std::nullopt}});
    ++member_id;
  }
  return {type};
}

inline trellic_types::resolve::TypeRegistry served_registry() {
  const ServedHashes h;
  trellic_types::resolve::TypeRegistry registry;
  registry.minimal[h.record] = struct_of({minimal_id(h.point), minimal_id(h.colour), kInt32});
  registry.complete[h.record] = complete_struct(
      "Record", {ti::EquivalenceHashComplete{h.point}, ti::EquivalenceHashComplete{h.colour}, kInt32});
  registry.minimal[h.point] = struct_of({minimal_id(h.coordinate)});
  registry.minimal[h.coordinate] = struct_of({kInt32});
  registry.complete[h.colour] = complete_struct("Colour", {kInt32, kInt32, kInt32});
  std::vector<ti::TypeIdentifier> leaves;
  for (std::uint32_t i = 0; i < kWideMembers; ++i) {
    registry.minimal[h.leaf(i)] = struct_of({kInt32});
    leaves.push_back(minimal_id(h.leaf(i)));
  }
  registry.minimal[h.wide] = struct_of(leaves);
  return registry;
}

}  // namespace trellic_dcps::type_lookup_testing
