/*
 * Drives TypeMatcher::match_types and the assignability helpers over tables of writer/reader
 * cases. Each case is expected either to pass or to fail with an exact reason string. Builders
 * make primitive, sequence, hashed, struct and enum identifiers, and sample_registry stores
 * objects under hash_of keys so that hashed identifiers resolve through it. Further tests cover an
 * empty registry, the nesting-depth limit, array dimension widening and AssignabilityOptions
 * passed straight to check_minimal_types and is_assignable.
 */
#include "trellic/types/assignability/assignability.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "trellic/types/assignability/type_matcher.hpp"
#include "trellic/types/testing/test_support.hpp"

namespace {

using namespace trellic_types::assignability;
using trellic_types::testing::hash_of;
using trellic_types::type_matcher::kWriterSideFlags;
using trellic_types::type_matcher::TypeConsistencyFlags;
using trellic_types::type_matcher::TypeMatcher;
namespace ti = trellic_types::type_identifier;
namespace minimal = trellic_types::type_object::minimal;
namespace complete = trellic_types::type_object::complete;
using Hash = ti::EquivalenceHash;

// These are the struct flag values passed to structure(): final is 0x0001, appendable is zero and
// mutable is 0x0004. kOptional is a member flag, used on member 3 of hash 22.
constexpr std::uint16_t kFinal = 0x0001;
constexpr std::uint16_t kAppendable = 0x0000;
constexpr std::uint16_t kMutable = 0x0004;
constexpr std::uint16_t kOptional = 0x0008;

// Six-field consistency flags. In the primitive cases, coercion happens only when the sixth field
// is 1 and the fourth and fifth fields are clear. kPreventWidening and kForceValidation each set
// one of those two fields, and both reject int16 to int32. kStrictBounds clears all but the sixth
// field and makes the bound-exceeding cases fail.
const TypeConsistencyFlags kStrictBounds{0, 0, 0, 0, 0, 1};
const TypeConsistencyFlags kNoCoercion{1, 1, 0, 0, 0, 0};
const TypeConsistencyFlags kPreventWidening{1, 1, 0, 1, 0, 1};
const TypeConsistencyFlags kForceValidation{1, 1, 0, 0, 1, 1};
const TypeConsistencyFlags kIgnoreNames{1, 1, 1, 0, 0, 1};

ti::TypeIdentifier prim(ti::PrimitiveKind kind) { return ti::Primitive{kind}; }
const ti::TypeIdentifier kInt16 = prim(ti::PrimitiveKind::Int16);
const ti::TypeIdentifier kInt32 = prim(ti::PrimitiveKind::Int32);
const ti::TypeIdentifier kString = ti::String8Small{0};
// The key is hash_of(n), the same key sample_registry stores under, so hashed(1) resolves to the
// object at r.minimal[hash_of(1)].
ti::TypeIdentifier hashed(std::uint8_t n) { return ti::EquivalenceHashMinimal{hash_of(n)}; }
// The bound defaults to 0, which the bound cases treat as unbounded; for example, seq(kInt32, 0)
// is accepted against seq(kInt32, 5) under kStrictBounds.
ti::TypeIdentifier seq(ti::TypeIdentifier element, std::uint8_t bound = 0) {
  return ti::PlainSequenceSmall{{}, bound, std::move(element)};
}

// Describes one member for structure(). The single name octet is copied into all four name-hash
// bytes, so members with the same name octet have equal name hashes.
struct Member {
  std::uint32_t id;
  std::uint8_t name;
  ti::TypeIdentifier type;
  std::uint16_t flags = 0;
};

minimal::MinimalTypeObject structure(std::uint16_t flags, std::vector<Member> members) {
  minimal::MinimalStructType type{flags, ti::None{}, {}};
  for (auto& m : members) type.member_seq.push_back({m.id, m.flags, std::move(m.type), {m.name, m.name, m.name, m.name}});
  return {type};
}

// Each literal pair is (value, name octet); the name octet fills all four name-hash bytes and the
// literal flags are 0. Hash 34 passes type flag 0x0001, and the "enum by value per reader flag"
// case shows that this flag makes the reader match by value.
minimal::MinimalTypeObject enumeration(std::uint16_t bit_bound, std::vector<std::pair<std::int32_t, std::uint8_t>> literals,
                                       std::uint16_t flags = 0) {
  minimal::MinimalEnumeratedType type{flags, bit_bound, {}};
  for (auto [value, name] : literals) type.literal_seq.push_back({value, 0, {name, name, name, name}});
  return {type};
}

// Registry for the hashed cases. Hashes 1-5 are final structs, 10-12 appendable, 20-24 mutable,
// 30-35 enums, 40-41 unions, 50-52 aliases, 60-66 recursive structs and 70-71 complete objects.
trellic_types::resolve::TypeRegistry sample_registry() {
  trellic_types::resolve::TypeRegistry r;
  r.minimal[hash_of(1)] = structure(kFinal, {{1, 1, kInt32}});
  r.minimal[hash_of(2)] = structure(kFinal, {{1, 1, kInt32}});
  r.minimal[hash_of(3)] = structure(kFinal, {{1, 1, kInt16}});
  r.minimal[hash_of(4)] = structure(kFinal, {{1, 2, kInt32}});
  r.minimal[hash_of(5)] = structure(kFinal, {{1, 1, kInt32}, {2, 2, kInt32}});
  r.minimal[hash_of(10)] = structure(kAppendable, {{1, 1, kInt32}, {2, 2, kInt32}});
  r.minimal[hash_of(11)] = structure(kAppendable, {{1, 1, kInt32}});
  r.minimal[hash_of(12)] = structure(kAppendable, {{1, 3, kInt32}, {2, 2, kInt32}});
  r.minimal[hash_of(20)] = structure(kMutable, {{1, 1, kInt32}, {2, 2, kString}});
  r.minimal[hash_of(21)] = structure(kMutable, {{2, 2, kString}});
  // Member 3 is optional and absent from 20, which lets a writer of type 20 match a reader of type
  // 22.
  r.minimal[hash_of(22)] = structure(kMutable, {{3, 3, kInt32, kOptional}, {1, 1, kInt32}, {2, 2, kString}});
  r.minimal[hash_of(23)] = structure(kMutable, {{1, 9, kInt32}});
  r.minimal[hash_of(24)] = structure(kMutable, {{1, 1, kInt16}});
  r.minimal[hash_of(30)] = enumeration(32, {{0, 1}, {1, 2}});
  r.minimal[hash_of(31)] = enumeration(32, {{0, 1}, {1, 2}, {2, 3}});
  r.minimal[hash_of(32)] = enumeration(16, {{0, 1}, {1, 2}});
  r.minimal[hash_of(33)] = enumeration(32, {{0, 7}, {1, 8}});
  r.minimal[hash_of(34)] = enumeration(32, {{0, 7}, {1, 8}}, 0x0001);
  r.minimal[hash_of(35)] = enumeration(32, {});
  // A union with an int32 discriminator and one member whose common part is {1, 0, kInt32, {1}}
  // and whose name hash is value-initialised. Hash 41 differs only in the member type.
  r.minimal[hash_of(40)] = {minimal::MinimalUnionType{0, 0, kInt32, {{{1, 0, kInt32, {1}}, {}}}}};
  r.minimal[hash_of(41)] = {minimal::MinimalUnionType{0, 0, kInt32, {{{1, 0, kInt16, {1}}, {}}}}};
  r.minimal[hash_of(50)] = {minimal::MinimalAliasType{0, 0, kInt16}};
  // 51 aliases 50, which aliases int16, so resolving 51 takes two alias steps. 52 aliases struct
  // 1.
  r.minimal[hash_of(51)] = {minimal::MinimalAliasType{0, 0, hashed(50)}};
  r.minimal[hash_of(52)] = {minimal::MinimalAliasType{0, 0, hashed(1)}};
  // Self-referencing structures, and a pair referring to each other.
  r.minimal[hash_of(60)] = structure(kFinal, {{1, 1, seq(hashed(60))}, {2, 2, kInt32}});
  r.minimal[hash_of(61)] = structure(kFinal, {{1, 1, seq(hashed(61))}, {2, 2, kInt32}});
  r.minimal[hash_of(62)] = structure(kFinal, {{1, 1, seq(hashed(62))}, {2, 2, kInt16}});
  // 63 and 64 refer to each other through sequence members, and 64 has one member more than 63. 65
  // and 66 are a pair with one member each.
  r.minimal[hash_of(63)] = structure(kAppendable, {{1, 1, seq(hashed(64))}});
  r.minimal[hash_of(64)] = structure(kAppendable, {{1, 1, seq(hashed(63))}, {2, 2, kInt32}});
  r.minimal[hash_of(65)] = structure(kAppendable, {{1, 1, seq(hashed(66))}});
  r.minimal[hash_of(66)] = structure(kAppendable, {{1, 1, seq(hashed(65))}});
  r.complete[hash_of(70)] = {complete::CompleteStructType{}};
  r.complete[hash_of(71)] = {complete::CompleteEnumeratedType{}};
  return r;
}

struct Case {
  const char* name;
  ti::TypeIdentifier writer;
  ti::TypeIdentifier reader;
  TypeConsistencyFlags flags;
  std::string_view reason;  // empty: assignable
};

// Each row runs through a new TypeMatcher built from that row's flags. The message after
// EXPECT_TRUE is streamed only on failure, so error() is read only when the result has no value.
// ASSERT_FALSE returns from this function on an unexpected success, so error() is never read from
// a successful result.
void expect_cases(const std::vector<Case>& cases, const trellic_types::resolve::TypeRegistry& registry) {
  for (const auto& c : cases) {
    const auto result = TypeMatcher(c.flags).match_types(c.writer, c.reader, registry);
    if (c.reason.empty()) {
      EXPECT_TRUE(result.has_value()) << c.name << ": " << result.error();
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(result.error(), c.reason) << c.name;
    }
  }
}

// Primitive pairs checked against an empty registry. The int16-to-int32 pair passes under
// kWriterSideFlags and fails under every flag set that disables coercion. Narrowing and the listed
// cross-kind pairs fail even when coercion is allowed.
TEST(Assignability, PrimitivesAndTheCoercionFlags) {
  using enum ti::PrimitiveKind;
  const std::vector<Case> cases = {
      {"same kind", kInt32, kInt32, kNoCoercion, ""},
      {"int16 widens to int32", kInt16, kInt32, kWriterSideFlags, ""},
      {"no coercion", kInt16, kInt32, kNoCoercion, "primitive kinds differ (no coercion allowed)"},
      {"widening prevented", kInt16, kInt32, kPreventWidening, "primitive kinds differ (no coercion allowed)"},
      {"validation forced", kInt16, kInt32, kForceValidation, "primitive kinds differ (no coercion allowed)"},
      {"kind other than one", kInt16, kInt32, {1, 1, 0, 0, 0, 2}, "primitive kinds differ (no coercion allowed)"},
      {"narrowing", kInt32, kInt16, kWriterSideFlags, "primitive coercion not widening-safe"},
      {"int8 to unsigned", prim(Int8), prim(UInt16), kWriterSideFlags, "primitive coercion not widening-safe"},
      {"byte to uint8", prim(Byte), prim(UInt8), kWriterSideFlags, "primitive coercion not widening-safe"},
      {"uint8 to byte", prim(UInt8), prim(Byte), kWriterSideFlags, "primitive coercion not widening-safe"},
      {"byte to uint64", prim(Byte), prim(UInt64), kWriterSideFlags, ""},
      {"uint16 to int32", prim(UInt16), prim(Int32), kWriterSideFlags, ""},
      {"uint32 to int32", prim(UInt32), prim(Int32), kWriterSideFlags, "primitive coercion not widening-safe"},
      {"float32 to float64", prim(Float32), prim(Float64), kWriterSideFlags, ""},
      {"float64 to float128", prim(Float64), prim(Float128), kWriterSideFlags, "primitive coercion not widening-safe"},
      {"boolean to int8", prim(Boolean), prim(Int8), kWriterSideFlags, "primitive coercion not widening-safe"},
      {"char8 to char16", prim(Char8), prim(Char16), kWriterSideFlags, "primitive coercion not widening-safe"},
      {"primitive against string", kInt32, kString, kWriterSideFlags, "kinds do not match"},
  };
  expect_cases(cases, {});
}

TEST(Assignability, StringsSequencesArraysAndMaps) {
  // The cases show that small and large arrays compare by dimension values, so a small {3, 4}
  // matches a large {3, 4}.
  auto array_small = [](std::vector<std::uint8_t> dims, ti::TypeIdentifier e) {
    return ti::TypeIdentifier(ti::PlainArraySmall{{}, std::move(dims), std::move(e)});
  };
  auto array_large = [](std::vector<std::uint32_t> dims, ti::TypeIdentifier e) {
    return ti::TypeIdentifier(ti::PlainArrayLarge{{}, std::move(dims), std::move(e)});
  };
  // The arguments come in as (bound, key, element), but PlainMapLarge stores the element before
  // the key flags and key, so they are reordered here.
  auto map = [](std::uint32_t bound, ti::TypeIdentifier key, ti::TypeIdentifier element) {
    return ti::TypeIdentifier(ti::PlainMapLarge{{}, bound, std::move(element), 0, std::move(key)});
  };
  // Under kStrictBounds, a writer bound above the reader's bound fails, while 0 on either side
  // counts as unbounded; so writer 500 against reader 0 passes. Array dimensions compare as an
  // ordered list of equal rank, so {3, 4} against {4, 3} fails.
  const std::vector<Case> cases = {
      {"string8 bounds ignored", ti::String8Small{20}, ti::String8Large{10}, kWriterSideFlags, ""},
      {"string8 bound exceeds", ti::String8Small{20}, ti::String8Large{10}, kStrictBounds,
       "writer string8 bound exceeds reader bound"},
      {"string8 within bound", ti::String8Large{10}, ti::String8Small{10}, kStrictBounds, ""},
      {"unbounded writer string", ti::String8Small{0}, ti::String8Small{10}, kStrictBounds, ""},
      {"unbounded reader string", ti::String8Large{500}, ti::String8Small{0}, kStrictBounds, ""},
      {"string16 bound exceeds", ti::String16Small{5}, ti::String16Large{3}, kStrictBounds,
       "writer string16 bound exceeds reader bound"},
      {"string16 against string8", ti::String16Small{5}, ti::String8Small{5}, kWriterSideFlags, "kinds do not match"},
      {"unbounded writer sequence", seq(kInt32, 0), seq(kInt32, 5), kStrictBounds, ""},
      {"sequence bound exceeds", seq(kInt32, 10), seq(kInt32, 5), kStrictBounds,
       "writer sequence bound exceeds reader bound"},
      {"sequence bounds ignored", seq(kInt32, 10), ti::PlainSequenceLarge{{}, 5, kInt32}, kWriterSideFlags, ""},
      {"sequence elements compared", seq(kInt32), seq(kString), kWriterSideFlags, "kinds do not match"},
      {"sequence elements widen", seq(kInt16), seq(kInt32), kWriterSideFlags, ""},
      {"sequence against array", seq(kInt32), array_small({3}, kInt32), kWriterSideFlags, "kinds do not match"},
      {"array dimensions swapped", array_small({3, 4}, kInt32), array_small({4, 3}, kInt32), kWriterSideFlags,
       "array bounds differ"},
      {"array rank differs", array_small({3}, kInt32), array_large({3, 1}, kInt32), kWriterSideFlags,
       "array bounds differ"},
      {"small and large arrays by value", array_small({3, 4}, kInt16), array_large({3, 4}, kInt32), kWriterSideFlags,
       ""},
      {"array elements compared", array_small({3}, kInt32), array_small({3}, kInt16), kWriterSideFlags,
       "primitive coercion not widening-safe"},
      {"map keys before elements", map(0, kInt32, kString), map(0, kInt16, kInt32), kWriterSideFlags,
       "primitive coercion not widening-safe"},
      {"map elements compared", map(0, kInt32, kString), map(0, kInt32, kInt32), kWriterSideFlags,
       "kinds do not match"},
      {"map bound exceeds", map(10, kInt32, kInt32), map(5, kInt32, kInt32), kStrictBounds,
       "writer map bound exceeds reader bound"},
      {"map bounds ignored with sequence bounds", map(10, kInt32, kInt32),
       ti::PlainMapSmall{{}, 5, kInt32, 0, kInt32}, kWriterSideFlags, ""},
      {"none against none", ti::None{}, ti::None{}, kWriterSideFlags, ""},
      {"none against a primitive", ti::None{}, kInt32, kWriterSideFlags, "kinds do not match"},
      {"same unknown octet", ti::Unknown{0x0E}, ti::Unknown{0x0E}, kWriterSideFlags, ""},
      {"different unknown octets", ti::Unknown{0x0E}, ti::Unknown{0x0F}, kWriterSideFlags, "kinds do not match"},
      {"strongly connected components", ti::StronglyConnectedComponent{hash_of(1), 2, 0},
       ti::StronglyConnectedComponent{hash_of(1), 2, 1}, kWriterSideFlags, "kinds do not match"},
  };
  // In the keys-before-elements row, both the key (int32 to int16) and the element (string to
  // int32) mismatch. The expected reason is the key's narrowing, so keys are compared first.
  expect_cases(cases, {});
}

// Final structs need equal member counts and equal name hashes, unless names are ignored. An
// appendable writer may have more members than its reader but not fewer. Mutable structs pair
// members by id, tolerating extra writer members and missing optional reader members.
TEST(Assignability, HashedTypesThroughTheRegistry) {
  const auto registry = sample_registry();
  // An enum writer literal must exist by name in the reader unless flag 0x0001 is set, and extra
  // reader literals are fine. Alias rows resolve on either side, and an unknown hash fails on the
  // side where it occurs.
  const std::vector<Case> cases = {
      {"same hash", hashed(1), hashed(1), kWriterSideFlags, ""},
      {"equal final structs", hashed(1), hashed(2), kWriterSideFlags, ""},
      {"final member widens", hashed(3), hashed(1), kWriterSideFlags, ""},
      {"final member narrows", hashed(1), hashed(3), kWriterSideFlags, "primitive coercion not widening-safe"},
      {"final member renamed", hashed(4), hashed(1), kWriterSideFlags, "final struct member name-hash differs"},
      {"final member renamed, names ignored", hashed(4), hashed(1), kIgnoreNames, ""},
      {"final member added", hashed(5), hashed(1), kWriterSideFlags, "final struct member count mismatch"},
      {"final against appendable", hashed(1), hashed(11), kWriterSideFlags, "extensibility mismatch"},
      {"appendable member added in writer", hashed(10), hashed(11), kWriterSideFlags, ""},
      {"appendable member removed in writer", hashed(11), hashed(10), kWriterSideFlags,
       "appendable: writer has fewer members than reader"},
      {"appendable member renamed", hashed(12), hashed(10), kWriterSideFlags, "appendable: member name-hash differs"},
      {"mutable writer member without reader", hashed(20), hashed(21), kWriterSideFlags, ""},
      {"mutable reader member missing in writer", hashed(21), hashed(20), kWriterSideFlags,
       "mutable: reader member missing in writer"},
      {"mutable optional reader member missing", hashed(20), hashed(22), kWriterSideFlags, ""},
      {"mutable member renamed at same id", hashed(20), hashed(23), kWriterSideFlags,
       "mutable: member name-hash differs despite id match"},
      {"mutable member narrows", hashed(20), hashed(24), kWriterSideFlags, "primitive coercion not widening-safe"},
      {"enum reader has more literals", hashed(30), hashed(31), kWriterSideFlags, ""},
      {"enum writer literal unknown", hashed(31), hashed(30), kWriterSideFlags, "enum writer literal unknown in reader"},
      {"enum bit bounds differ", hashed(30), hashed(32), kWriterSideFlags, "enum bit_bound mismatch"},
      {"enum literal names differ", hashed(30), hashed(33), kWriterSideFlags, "enum writer literal unknown in reader"},
      {"enum by value per reader flag", hashed(30), hashed(34), kWriterSideFlags, ""},
      {"enum without literals", hashed(35), hashed(30), kWriterSideFlags, ""},
      {"enum reader without literals", hashed(30), hashed(35), kWriterSideFlags,
       "enum writer literal unknown in reader"},
      {"enum against struct", hashed(30), hashed(1), kWriterSideFlags, "type kinds do not match"},
      {"struct against enum", hashed(1), hashed(30), kWriterSideFlags, "type kinds do not match"},
      {"two unions", hashed(40), hashed(41), kWriterSideFlags, "type kinds do not match"},
      {"writer alias", hashed(50), kInt32, kWriterSideFlags, ""},
      {"alias of alias on the reader", kInt16, hashed(51), kNoCoercion, ""},
      {"alias to a struct", hashed(52), hashed(2), kWriterSideFlags, ""},
      {"unknown writer hash", hashed(99), hashed(1), kWriterSideFlags, "writer alias resolution failed"},
      {"unknown reader hash", kInt32, hashed(99), kWriterSideFlags, "reader alias resolution failed"},
      {"hash against primitive", hashed(1), kInt32, kWriterSideFlags, "kinds do not match"},
      {"complete hashes", ti::EquivalenceHashComplete{hash_of(70)}, ti::EquivalenceHashComplete{hash_of(71)},
       kWriterSideFlags, "kinds do not match"},
      {"self-referencing structs", hashed(60), hashed(61), kWriterSideFlags, ""},
      {"self-referencing structs, member narrows", hashed(60), hashed(62), kWriterSideFlags,
       "primitive coercion not widening-safe"},
      {"mutually referencing pairs", hashed(64), hashed(66), kWriterSideFlags, ""},
      {"mutually referencing pairs, writer short", hashed(63), hashed(64), kWriterSideFlags,
       "appendable: writer has fewer members than reader"},
  };
  // 60 against 61 reaches the same pair again through its sequence member and is still accepted,
  // and 64 against 66 reaches (64, 66) again by way of (63, 65). So a pair already under
  // comparison does not count as a mismatch.
  expect_cases(cases, registry);
}

// With nothing registered, even two identical hashes fail. The writer is resolved first, so its
// failure is the one reported when both sides are unknown.
TEST(Assignability, EmptyRegistryFailsEveryHash) {
  const trellic_types::resolve::TypeRegistry empty;
  const std::vector<Case> cases = {
      {"same minimal hash", hashed(1), hashed(1), kWriterSideFlags, "writer alias resolution failed"},
      {"same complete hash", ti::EquivalenceHashComplete{hash_of(1)}, ti::EquivalenceHashComplete{hash_of(1)},
       kWriterSideFlags, "writer alias resolution failed"},
      {"primitive against hash", kInt32, hashed(1), kWriterSideFlags, "reader alias resolution failed"},
  };
  expect_cases(cases, empty);
}

TEST(Assignability, DeepChainsStopAtTheDepthLimit) {
  // Two distinct chains of structures, each member referring to the next
  // structure of its chain: their comparison nests one level per link.
  auto chain_registry = [](std::size_t links) {
    trellic_types::resolve::TypeRegistry registry;
    for (std::uint8_t side : {1, 2}) {
      for (std::size_t k = 0; k < links; ++k) {
        // Byte 0 is the side and byte 1 is the link index k. k + 1 stays at or below 200, so the
        // uint8 casts never wrap.
        Hash hash{};
        hash.bytes[0] = side;
        hash.bytes[1] = static_cast<std::uint8_t>(k);
        Hash next = hash;
        next.bytes[1] = static_cast<std::uint8_t>(k + 1);
        // The last link holds an int32. So with 3 links, side 1 runs (1,0) → (1,1) → (1,2) →
        // int32.
        registry.minimal[hash] =
            structure(kFinal, {{1, 1, k + 1 < links ? ti::TypeIdentifier(ti::EquivalenceHashMinimal{next}) : kInt32}});
      }
    }
    return registry;
  };
  auto head = [](std::uint8_t side) {
    Hash hash{};
    hash.bytes[0] = side;
    return ti::TypeIdentifier(ti::EquivalenceHashMinimal{hash});
  };
  // The 100-link chains stay within the depth limit and the 200-link chains exceed it, so the
  // limit lies between those lengths.
  EXPECT_TRUE(TypeMatcher(kWriterSideFlags).match_types(head(1), head(2), chain_registry(100)).has_value());
  const auto deep = TypeMatcher(kWriterSideFlags).match_types(head(1), head(2), chain_registry(200));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error(), kComparisonTooDeep);
}

// The octet dimensions come back as equal 32-bit values, 255 included. For a non-array, element
// stays null.
TEST(Assignability, ArrayPartsWidenOctetDimensions) {
  const ti::TypeIdentifier small = ti::PlainArraySmall{{}, {3, 255}, kInt32};
  const ArrayParts parts = array_parts(small);
  EXPECT_EQ(parts.dimensions, (std::vector<std::uint32_t>{3, 255}));
  ASSERT_NE(parts.element, nullptr);
  EXPECT_EQ(*parts.element, kInt32);
  EXPECT_EQ(array_parts(kInt32).element, nullptr);
}

}  // namespace

namespace {

TEST(Assignability, OptionsReachTheObjectComparison) {
  const auto registry = sample_registry();
  // Literal names differ between 30 and 33; by value alone they match.
  AssignabilityOptions by_value{};
  by_value.enum_by_value_only = true;
  EXPECT_TRUE(check_minimal_types(registry.minimal.at(hash_of(30)), registry.minimal.at(hash_of(33)), registry,
                                  by_value)
                  .has_value());
  EXPECT_EQ(check_minimal_types(registry.minimal.at(hash_of(30)), registry.minimal.at(hash_of(33)), registry, {})
                .error(),
            "enum writer literal unknown in reader");
  // An alias chain longer than the step limit fails resolution.
  AssignabilityOptions short_aliases{};
  // The same two-step chain 51 → 50 → int16 resolves with default options, so the default limit is
  // high enough and 2 is not.
  short_aliases.max_alias_depth = 2;
  EXPECT_EQ(is_assignable(hashed(51), kInt16, registry, short_aliases).error(), "writer alias resolution failed");
  EXPECT_TRUE(is_assignable(hashed(51), kInt16, registry, {}).has_value());
}

}  // namespace
