// Which members a writer or reader family lacks for the remote endpoints on
// its topic.

#include "slots/endpoint_families.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace trellic_dcps::runtime;
using Kinds = std::vector<MemberKind>;

constexpr MemberKind kKeyedReliable{true, true};
constexpr MemberKind kKeyedBestEffort{true, false};
constexpr MemberKind kKeylessReliable{false, true};
constexpr MemberKind kKeylessBestEffort{false, false};
// This serves as the first member's id in both reader and writer families; only the member kinds
// vary between cases.
const EntityId kFirst{{0, 0, 1}, trellic_rtps::wire_types::EntityKind::UserReaderWithKey};

// The config agrees with the first member: it is keyed as that member is and has the default QoS
// for its reliability. Only the sending end of a new channel is kept.
ReaderFamily reader_family(MemberKind first, bool takes_best_effort) {
  ReaderFamily family{.config = {}, .sample_tx = trellic_dcps::sample_channel::make_channel<UserSample>().first,
                      .takes_best_effort = takes_best_effort, .members = {{kFirst, first}}};
  family.config.keyed = first.keyed;
  family.config.qos = trellic_rtps::endpoint_qos::default_qos(first.reliable);
  return family;
}

TEST(EndpointFamilies, AReaderFamilyGainsAMemberForEachKindOfWriterItCannotMatch) {
  struct Case {
    const char* name;
    MemberKind first;
    bool takes_best_effort;
    Kinds remote_writers;
    Kinds missing;
  };
  // Repeated writer kinds add one member only. A reliable family gains a best-effort member only
  // when takes_best_effort is set. A best-effort family already matches keyed reliable writers and
  // lacks only a keyless member, which it adds as best-effort.
  const Case cases[] = {
      {"keyed reliable writer", kKeyedReliable, false, {kKeyedReliable}, {}},
      {"keyless writers, twice", kKeyedReliable, false, {kKeylessReliable, kKeylessReliable}, {kKeylessReliable}},
      {"best-effort writer, reliable only", kKeyedReliable, false, {kKeyedBestEffort}, {}},
      {"best-effort writer, taken", kKeyedReliable, true, {kKeyedBestEffort}, {kKeyedBestEffort}},
      {"keyless best-effort writer, taken", kKeyedReliable, true, {kKeylessBestEffort, kKeylessReliable},
       {kKeylessBestEffort, kKeylessReliable}},
      {"best-effort family matches both", kKeyedBestEffort, false, {kKeyedReliable, kKeylessReliable},
       {kKeylessBestEffort}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(missing_reader_members(reader_family(c.first, c.takes_best_effort), c.remote_writers), c.missing)
        << c.name;
  }
}

// A keyed reliable family matches keyed writers of either reliability. Keyless writers yield one
// keyless member that keeps the family's reliability, even when a best-effort writer is listed
// first.
TEST(EndpointFamilies, AWriterFamilyGainsAMemberOfEachKeynessKeepingItsReliability) {
  WriterFamily family{.config = {}, .members = {{kFirst, kKeyedReliable}}};
  EXPECT_EQ(missing_writer_members(family, Kinds{kKeyedBestEffort, kKeyedReliable}), Kinds{});
  EXPECT_EQ(missing_writer_members(family, Kinds{kKeylessBestEffort, kKeylessReliable}), Kinds{kKeylessReliable});
  // The config QoS and the member change together, so the family stays consistently best-effort.
  family.config.qos = trellic_rtps::endpoint_qos::default_qos(false);
  family.members = {{kFirst, kKeyedBestEffort}};
  EXPECT_EQ(missing_writer_members(family, Kinds{kKeylessReliable}), Kinds{kKeylessBestEffort});
}

}  // namespace
