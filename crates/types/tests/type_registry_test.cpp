/*
 * Tests the alias resolver and the registry's dependency queries with table-driven cases. Small
 * helpers build the inputs: min_id and complete_id wrap the same test hash in the two
 * equivalence-hash kinds, alias_to and struct_of build minimal objects, and hashes turns octets
 * into expected vectors. Each test fills the registry's minimal and complete maps directly, then
 * checks one function against every case, streaming the case name or hash so a failing row can be
 * found. The cases pin down step limits, cycle detection, which map a hash is looked up in,
 * dependency order with repeats removed, and the cap on referenced hashes.
 */
#include "trellic/types/resolve/type_registry.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "trellic/types/testing/test_support.hpp"

namespace {

using namespace trellic_types::resolve;
using trellic_types::testing::hash_of;
namespace ti = trellic_types::type_identifier;
namespace minimal = trellic_types::type_object::minimal;
namespace complete = trellic_types::type_object::complete;

const ti::TypeIdentifier kInt32 = ti::Primitive{ti::PrimitiveKind::Int32};

ti::TypeIdentifier min_id(std::uint8_t n) { return ti::EquivalenceHashMinimal{hash_of(n)}; }
ti::TypeIdentifier complete_id(std::uint8_t n) { return ti::EquivalenceHashComplete{hash_of(n)}; }

MinimalTypeObject alias_to(ti::TypeIdentifier target) { return {minimal::MinimalAliasType{0, 0, std::move(target)}}; }

// The base defaults to ti::None, which contributes no dependency: struct 4, with only an Int32
// member, is expected to have none.
MinimalTypeObject struct_of(std::vector<ti::TypeIdentifier> member_types, ti::TypeIdentifier base = ti::None{}) {
  minimal::MinimalStructType type{0, std::move(base), {}};
  std::uint32_t id = 0;
  // Member ids start at 1 and rise by one, so the member at position i gets id i + 1.
  for (auto& member_type : member_types) type.member_seq.push_back({++id, 0, std::move(member_type), {}});
  return {type};
}

std::vector<EquivalenceHash> hashes(std::initializer_list<std::uint8_t> ns) {
  std::vector<EquivalenceHash> out;
  for (auto n : ns) out.push_back(hash_of(n));
  return out;
}

TEST(ResolveAliasChain, FollowsAliasesWithinTheStepLimit) {
  TypeRegistry registry;
  registry.minimal[hash_of(1)] = alias_to(min_id(2));
  registry.minimal[hash_of(2)] = alias_to(kInt32);
  // The test expects Cycle for both hash 3 and hash 6, although no complete object 6 exists, so
  // the cycle check goes by the hash octets and not by the identifier kind.
  registry.minimal[hash_of(3)] = alias_to(min_id(3));
  registry.minimal[hash_of(4)] = struct_of({kInt32});
  registry.minimal[hash_of(6)] = alias_to(complete_id(6));
  // Registered only among complete objects, so only complete_id(5) reaches it.
  registry.complete[hash_of(5)] = {complete::CompleteAliasType{0, {}, {0, kInt32, {}, std::nullopt}}};

  struct Case {
    const char* name;
    ti::TypeIdentifier start;
    std::uint64_t max_steps;
    std::expected<ti::TypeIdentifier, ResolveError> expected;
  };
  // Every identifier examined costs one step, even one without a hash: resolving min_id(1) looks
  // at 1 (alias), then 2 (alias), then Int32 (no hash), which is three steps, so a limit of 2
  // fails with StepsExhausted{2} and a limit of 0 fails at once.
  const Case cases[] = {
      {"no hash", kInt32, 64, kInt32},
      {"no steps at all", kInt32, 0, std::unexpected(StepsExhausted{0})},
      {"two aliases in three steps", min_id(1), 3, kInt32},
      {"two aliases in two steps", min_id(1), 2, std::unexpected(StepsExhausted{2})},
      {"alias of itself", min_id(3), 64, std::unexpected(Cycle{})},
      {"minimal and complete hash with the same octets", min_id(6), 64, std::unexpected(Cycle{})},
      {"unknown hash", min_id(9), 64, std::unexpected(UnknownHash{hash_of(9)})},
      {"hash of a minimal struct", min_id(4), 64, min_id(4)},
      {"complete alias", complete_id(5), 64, kInt32},
      {"complete hash looked up among complete objects only", complete_id(1), 64,
       std::unexpected(UnknownHash{hash_of(1)})},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_alias_chain(c.start, registry, c.max_steps), c.expected) << c.name;
}

TEST(TypeRegistry, DirectDependenciesInWalkOrderEachOnce) {
  TypeRegistry registry;
  // The plain sequence member contributes its element hash 3, which is already present, so 3 still
  // appears once.
  registry.minimal[hash_of(1)] = struct_of({min_id(3), ti::PlainSequenceSmall{{}, 0, min_id(3)}, min_id(4)}, min_id(2));
  // Hash 7 comes from a complete identifier, yet it is listed like the minimal ones, so
  // dependencies are plain hashes whatever their kind.
  registry.minimal[hash_of(10)] = {minimal::MinimalMapType{0, 0, 0, min_id(5), 0,
                                                           ti::PlainMapSmall{{}, 0, min_id(6), 0, complete_id(7)}}};
  // The discriminator's hash 8 comes before the member type's hash 9.
  registry.minimal[hash_of(11)] = {minimal::MinimalUnionType{0, 0, min_id(8), {{{1, 0, min_id(9), {1}}, {}}}}};
  // An enumeration refers to no types, so its list is empty.
  registry.minimal[hash_of(12)] = {minimal::MinimalEnumeratedType{0, 32, {}}};
  // A strongly-connected-component identifier is not counted, so struct 13 has no dependencies
  // even though it names hash 1.
  registry.minimal[hash_of(13)] = struct_of({ti::StronglyConnectedComponent{hash_of(1), 1, 0}});
  // A hash in both maps yields the minimal object.
  registry.minimal[hash_of(20)] = struct_of({min_id(1)});
  registry.complete[hash_of(20)] = {complete::CompleteSequenceType{0, 0, {}, {0, min_id(2), {}, std::nullopt}}};
  // With no minimal object for 21, the complete map is used: key 3, then element 4.
  registry.complete[hash_of(21)] = {complete::CompleteMapType{0, 0, {}, {0, min_id(3), {}, std::nullopt},
                                                             {0, min_id(4), {}, std::nullopt}}};

  struct Case {
    std::uint8_t hash;
    std::vector<EquivalenceHash> expected;
  };
  const Case cases[] = {
      {1, hashes({2, 3, 4})},  // base first, then members; the repeated hash once
      {10, hashes({5, 6, 7})},  // key before element, element before key inside a plain map
      {11, hashes({8, 9})},
      {12, {}},
      {13, {}},
      {20, hashes({1})},
      {21, hashes({3, 4})},
      {99, {}},
  };
  // The unregistered hash 99 yields an empty list rather than an error.
  for (const auto& c : cases) EXPECT_EQ(registry.dependencies_of(hash_of(c.hash)), c.expected) << int(c.hash);
}

TEST(TypeRegistry, ObjectReferringToTooManyHashesHasNoDependencies) {
  auto refers_to = [](std::size_t count) {
    std::vector<ti::TypeIdentifier> members;
    for (std::size_t i = 0; i < count; ++i) {
      // The counter goes into the first two octets, so each of up to 65536 members gets a distinct
      // hash; the other octets stay at their defaults.
      ti::EquivalenceHash hash;
      hash.bytes[0] = static_cast<std::uint8_t>(i);
      hash.bytes[1] = static_cast<std::uint8_t>(i >> 8);
      members.push_back(ti::EquivalenceHashMinimal{hash});
    }
    return struct_of(std::move(members));
  };
  TypeRegistry registry;
  registry.minimal[hash_of(1)] = refers_to(4096);
  registry.minimal[hash_of(2)] = refers_to(4097);
  // 4096 distinct references are still accepted; one more gives no dependencies at all rather than
  // a truncated list.
  EXPECT_EQ(registry.dependencies_of(hash_of(1)).size(), 4096u);
  EXPECT_TRUE(registry.dependencies_of(hash_of(2)).empty());
  // The error carries the limit, 4096, not the count of 4097.
  EXPECT_EQ(collect_referenced_hashes(registry.minimal[hash_of(2)], 64).error(), ResolveError(TooManyReferences{4096}));
  // A zero step budget fails even for an object within the reference cap.
  EXPECT_EQ(collect_referenced_hashes(registry.minimal[hash_of(1)], 0).error(), ResolveError(StepsExhausted{0}));
}

TEST(TypeRegistry, TransitiveDependenciesDepthFirstEachOnceUpToTheLimit) {
  TypeRegistry registry;
  // 1 -> [2, 3], 2 -> [4], 3 -> [4]; 5 -> [6], 6 -> [5]
  registry.minimal[hash_of(1)] = struct_of({min_id(2), min_id(3)});
  registry.minimal[hash_of(2)] = struct_of({min_id(4)});
  registry.minimal[hash_of(3)] = struct_of({min_id(4)});
  registry.minimal[hash_of(4)] = struct_of({kInt32});
  registry.minimal[hash_of(5)] = struct_of({min_id(6)});
  registry.minimal[hash_of(6)] = struct_of({min_id(5)});
  struct Case {
    std::uint8_t root;
    std::uint64_t max;
    std::vector<EquivalenceHash> expected;
  };
  // Trace for root 1: its dependencies 2 and 3 are pushed, 3 is popped and pushes 4, 4 is popped,
  // then 2 is popped and its 4 is skipped, giving 3, 4, 2; a limit of 2 stops after 3 and 4, and a
  // limit of 0 yields nothing.
  const Case cases[] = {
      {1, 4096, hashes({3, 4, 2})},  // the last pushed first; the shared 4 once
      {1, 2, hashes({3, 4})},
      {1, 0, {}},
      {5, 4096, hashes({6, 5})},  // the root only because a cycle leads back to it
      {4, 4096, {}},
      {99, 4096, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(registry.transitive_dependencies(hash_of(c.root), c.max), c.expected) << int(c.root) << "/" << c.max;
  }
}

}  // namespace
