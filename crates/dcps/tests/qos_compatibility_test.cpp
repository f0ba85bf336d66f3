// The QoS checks of matching and the counting of their failures.

#include "matching/qos_compatibility.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "matching/incompatible_qos_status.hpp"

namespace {

namespace ti = trellic_types::type_identifier;
using namespace trellic_rtps::endpoint_qos;
using trellic_dcps::qos_compatibility::first_incompatible_policy;
using trellic_dcps::qos_compatibility::QosSide;
using trellic_rtps::duration::Duration;
using trellic_types::type_matcher::kWriterSideFlags;
using trellic_types::type_matcher::TypeConsistencyFlags;
using trellic_dcps::runtime::IncompatibleQosStatus;
using trellic_dcps::runtime::QosPolicyCount;

// Converts n milliseconds to a Duration whose fraction counts 2^-32 seconds. ms(100) is (100 ×
// 2^32) / 1000 = 429,496,729 with zero seconds, so n stays below 1000 in these tests.
constexpr Duration ms(std::uint64_t n) { return {0, static_cast<std::uint32_t>((n << 32) / 1000)}; }

// Compares QoS alone: no type identifiers are passed and writer-side flags are used, so only a QoS
// policy id or nullopt comes back.
std::optional<std::uint32_t> first_failure(const EndpointQos& offered, const EndpointQos& requested) {
  return first_incompatible_policy({offered}, {requested}, kWriterSideFlags);
}

// A check fails when the offered side gives less than requested: weaker durability (2), a longer
// deadline (4), shared ownership against exclusive (6), a weaker liveliness kind or longer lease
// (8), or best effort against reliable (11). An infinite offered deadline or a zero requested one
// passes in these cases. With two failures, the lower id shown is reported: durability before
// partition, and deadline before ownership.
TEST(QosCompatibility, ChecksInOrderAndNamesTheFirstFailure) {
  constexpr auto kTransientLocal = DurabilityKind::TransientLocal;
  constexpr auto kExclusive = OwnershipKind::Exclusive;
  const LivelinessQos manual_by_topic{LivelinessKind::ManualByTopic};
  struct Case {
    const char* name;
    EndpointQos offered;
    EndpointQos requested;
    std::optional<std::uint32_t> policy;
  };
  // The empty name matches the default partition list, so default against {""} or {"x", ""}
  // passes, while "a" against the default fails with 10. Names are compared exactly, so "a*" does
  // not match "ab".
  const Case cases[] = {
      {"defaults", {}, {}, std::nullopt},
      {"volatile offered, transient-local requested", {}, {.durability = kTransientLocal}, 2},
      {"transient-local offered, volatile requested", {.durability = kTransientLocal}, {}, std::nullopt},
      {"persistent offered, transient requested", {.durability = DurabilityKind::Persistent},
       {.durability = DurabilityKind::Transient}, std::nullopt},
      {"best effort offered, reliable requested", {}, default_qos(true), 11},
      {"reliable offered, best effort requested", default_qos(true), {}, std::nullopt},
      {"deadline 100 ms against 50 ms", {.deadline = ms(100)}, {.deadline = ms(50)}, 4},
      {"deadline 50 ms against 100 ms", {.deadline = ms(50)}, {.deadline = ms(100)}, std::nullopt},
      {"deadline infinite against 50 ms", {}, {.deadline = ms(50)}, std::nullopt},
      {"deadline 50 ms against infinite", {.deadline = ms(50)}, {}, std::nullopt},
      {"deadline 50 ms against zero", {.deadline = ms(50)}, {.deadline = {0, 0}}, std::nullopt},
      {"automatic against manual by topic", {}, {.liveliness = manual_by_topic}, 8},
      {"manual by topic against automatic", {.liveliness = manual_by_topic}, {}, std::nullopt},
      {"lease 10 s against 5 s", {.liveliness = {.lease_duration = {10, 0}}},
       {.liveliness = {.lease_duration = {5, 0}}}, 8},
      {"lease infinite against 5 s", {}, {.liveliness = {.lease_duration = {5, 0}}}, std::nullopt},
      {"shared against exclusive", {}, {.ownership = kExclusive}, 6},
      {"exclusive against exclusive", {.ownership = kExclusive}, {.ownership = kExclusive}, std::nullopt},
      {"partition a against the default", {.partition = {"a"}}, {}, 10},
      {"the default against partition a", {}, {.partition = {"a"}}, 10},
      {"the empty name against the default", {.partition = {""}}, {}, std::nullopt},
      {"the default against the empty name", {}, {.partition = {"x", ""}}, std::nullopt},
      {"a, b against b", {.partition = {"a", "b"}}, {.partition = {"b"}}, std::nullopt},
      {"a* against ab: no wildcards", {.partition = {"a*"}}, {.partition = {"ab"}}, 10},
      {"durability and partition failing", {.partition = {"a"}}, {.durability = kTransientLocal}, 2},
      {"deadline and ownership failing", {.deadline = ms(2)}, {.ownership = kExclusive, .deadline = ms(1)}, 4},
  };
  for (const Case& c : cases) EXPECT_EQ(first_failure(c.offered, c.requested), c.policy) << c.name;
}

// The type check runs after every QoS check, so a partition or durability failure is reported
// first, and a type failure is id 23. The writer's type must be assignable to the reader's: int16
// widens to int32 under the default writer-side flags, but not the reverse, and not when coercion
// is off or widening is prevented.
TEST(QosCompatibility, TypeCheckComparesTheWriterTypeWithTheReaderTypeLast) {
  const ti::TypeIdentifier int16 = ti::Primitive{ti::PrimitiveKind::Int16};
  const ti::TypeIdentifier int32 = ti::Primitive{ti::PrimitiveKind::Int32};
  const ti::TypeIdentifier string20 = ti::String8Small{20};
  const ti::TypeIdentifier string10 = ti::String8Large{10};
  // A hashed identifier fails even against itself, since no type object is available to resolve
  // the hash.
  const ti::TypeIdentifier hashed = ti::EquivalenceHashMinimal{{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}}};
  // Like a null identifier pointer, this empty identifier skips the type check, so those cases
  // report nullopt.
  const ti::TypeIdentifier no_type;  // discriminator 0
  // Default writer-side flags ignore string bounds, so a bound-20 string reaches a bound-10 one;
  // clearing the flag makes that fail.
  TypeConsistencyFlags strict_strings = kWriterSideFlags;
  strict_strings.ignore_string_bounds = 0;
  TypeConsistencyFlags no_coercion = kWriterSideFlags;
  no_coercion.kind = 0;
  TypeConsistencyFlags no_widening = kWriterSideFlags;
  no_widening.prevent_type_widening = 1;

  struct Case {
    const char* name;
    // Pointers let nullptr stand for an endpoint that announces no type identifier.
    const ti::TypeIdentifier* writer;
    const ti::TypeIdentifier* reader;
    TypeConsistencyFlags flags;
    std::optional<std::uint32_t> policy;
    // Default QoS on both sides passes, so only the type decides unless a case overrides one side.
    EndpointQos offered = {};
    EndpointQos requested = {};
  };
  const Case cases[] = {
      {"the same plain type", &int32, &int32, kWriterSideFlags, std::nullopt},
      {"int16 widens to int32", &int16, &int32, kWriterSideFlags, std::nullopt},
      {"int32 does not narrow to int16", &int32, &int16, kWriterSideFlags, 23},
      {"int16 to int32 without coercion", &int16, &int32, no_coercion, 23},
      {"int16 to int32 with widening prevented", &int16, &int32, no_widening, 23},
      {"string bound 20 to 10, bounds ignored", &string20, &string10, kWriterSideFlags, std::nullopt},
      {"string bound 20 to 10, bounds checked", &string20, &string10, strict_strings, 23},
      {"the same hash: no type object to compare", &hashed, &hashed, kWriterSideFlags, 23},
      {"hashed writer", &hashed, &int32, kWriterSideFlags, 23},
      {"hashed reader", &int32, &hashed, kWriterSideFlags, 23},
      {"writer without an identifier", nullptr, &hashed, kWriterSideFlags, std::nullopt},
      {"reader without an identifier", &hashed, nullptr, kWriterSideFlags, std::nullopt},
      {"writer naming no type", &no_type, &hashed, kWriterSideFlags, std::nullopt},
      {"reader naming no type", &hashed, &no_type, kWriterSideFlags, std::nullopt},
      {"partition fails before the type", &int32, &int16, kWriterSideFlags, 10, {.partition = {"a"}}},
      {"durability fails before the type", &int32, &int16, kWriterSideFlags, 2, {},
       {.durability = DurabilityKind::TransientLocal}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_incompatible_policy({c.offered, c.writer}, {c.requested, c.reader}, c.flags), c.policy)
        << c.name;
  }
}

// Each call adds one to total_count, records the policy as last_policy_id and bumps that policy's
// entry, appending a new entry the first time a policy fails. For example, 2, 10, 2, 2 gives total
// 4, last 2, and entries {2, 3} then {10, 1}.
TEST(IncompatibleQosStatus, CountsEveryFailureByPolicyInFirstFailureOrder) {
  IncompatibleQosStatus status;
  for (const std::uint32_t policy : {2u, 10u, 2u, 2u}) trellic_dcps::status::count_incompatible(status, policy);
  EXPECT_EQ(status.total_count, 4);
  EXPECT_EQ(status.last_policy_id, 2u);
  EXPECT_EQ(status.policies, (std::vector<QosPolicyCount>{{2, 3}, {10, 1}}));
}

// At the int32 maximum, both the total and the policy's count stay put instead of wrapping
// negative.
TEST(IncompatibleQosStatus, CountsSaturate) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  IncompatibleQosStatus status{.total_count = kMax, .last_policy_id = 4, .policies = {{4, kMax}}};
  trellic_dcps::status::count_incompatible(status, 4);
  EXPECT_EQ(status.total_count, kMax);
  EXPECT_EQ(status.policies, (std::vector<QosPolicyCount>{{4, kMax}}));
}

}  // namespace
