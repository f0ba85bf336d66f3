// A runtime fed forged discovery traffic: endpoints that announcements bring
// and take away are matched and unmatched so that matches never exceed what
// the discovered-endpoints cache holds, matching each announcement as it
// comes ends where matching a fresh endpoint against the whole cache does,
// and announcements sent out of order wait within their participant's byte
// budget. Runs inside a network namespace of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "trellic/testing/eventually.hpp"
#include "trellic/dcps/testing/forged_participant.hpp"
#include "trellic/dcps/testing/runtime_probe.hpp"
#include "trellic/dcps/runtime/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using namespace trellic_dcps::runtime;
using trellic_testing::eventually;
using trellic_dcps::testing::ForgedParticipant;
using trellic_discovery::sedp::cache::DiscoveredEndpointsCache;
using trellic_rtps::endpoint_qos::DurabilityKind;
using trellic_rtps::publication_data::PublicationBuiltinTopicData;
using trellic_rtps::subscription_data::SubscriptionBuiltinTopicData;
using trellic_rtps::wire_types::EntityKind;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::SequenceNumber;

constexpr auto kLimit = 10000ms;
const GuidPrefix kLocalPrefix{{0xA0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};

std::shared_ptr<DcpsRuntime> start_runtime() {
  RuntimeConfig config;
  config.lease_duration = {60, 0};  // forged participants never renew theirs
  auto started = DcpsRuntime::start(0, kLocalPrefix, std::move(config));
  if (!started) throw std::runtime_error("start failed: " + started.error().text);
  return std::move(*started);
}

bool knows(DcpsRuntime& runtime, const GuidPrefix& peer) {
  for (const auto& participant : runtime.discovered_participants()) {
    if (participant.data.guid.prefix == peer) return true;
  }
  return false;
}

void discover(DcpsRuntime& runtime, ForgedParticipant& forged) {
  forged.announce_participant();
  ASSERT_TRUE(eventually([&] { return knows(runtime, forged.prefix()); }, kLimit));
}

std::set<Guid> matched_readers_of(DcpsRuntime& runtime, const EntityId& writer) {
  std::set<Guid> guids;
  RuntimeProbe::with_writer_slot(runtime, writer, [&](const UserWriterSlot& slot) {
    for (const auto& proxy : slot.writer.reader_proxies()) guids.insert(proxy.guid);
  });
  return guids;
}

std::set<Guid> matched_writers_of(DcpsRuntime& runtime, const EntityId& reader) {
  std::set<Guid> guids;
  RuntimeProbe::with_reader_slot(runtime, reader, [&](const UserReaderSlot& slot) {
    for (const auto& state : slot.reader.writers()) guids.insert(state.proxy.guid);
  });
  return guids;
}

UserWriterConfig writer_on(const std::string& topic) {
  UserWriterConfig config;
  config.topic_name = topic;
  config.type_name = "Probe";
  return config;
}

UserReaderConfig reader_on(const std::string& topic) {
  UserReaderConfig config;
  config.topic_name = topic;
  config.type_name = "Probe";
  return config;
}

// One participant announces 300 publications and 300 subscriptions on the
// topic of a local reader and writer; the cache keeps its first 256 of each
// and refuses the rest, and the local endpoints are matched with exactly
// those first ones.
TEST(AnnouncedEndpoints, EndpointsPastTheBoundAreRefusedAndTheFirstStayMatched) {
  auto runtime = start_runtime();
  const EntityId writer = runtime->register_user_writer(writer_on("Crowded")).value();
  const EntityId reader = runtime->register_user_reader(reader_on("Crowded")).value().first;
  ForgedParticipant forged(1, *runtime);
  discover(*runtime, forged);

  constexpr std::uint16_t kAnnounced = 300;
  for (std::uint16_t key = 1; key <= kAnnounced; ++key) {
    forged.announce(forged.publication(key, "Crowded"));
    forged.announce(forged.subscription(key, "Crowded"));
  }
  std::set<Guid> first_writers;
  std::set<Guid> first_readers;
  for (std::uint16_t key = 1; key <= 256; ++key) {
    first_writers.insert(forged.endpoint(key, EntityKind::UserWriterWithKey));
    first_readers.insert(forged.endpoint(key, EntityKind::UserReaderWithKey));
  }
  // The last announcement is in once the refusals of both kinds are counted.
  EXPECT_TRUE(eventually(
      [&] {
        return RuntimeProbe::with_sedp(*runtime, [](const auto& sedp) { return sedp.endpoints.refused(); })
                   .value_or(0) == 2u * (kAnnounced - 256);
      },
      kLimit));
  EXPECT_EQ(matched_writers_of(*runtime, reader), first_writers);
  EXPECT_EQ(matched_readers_of(*runtime, writer), first_readers);
  EXPECT_EQ(runtime->user_reader_matched_count(reader), 256u);
  EXPECT_EQ(runtime->user_writer_matched_count(writer), 256u);
}

// The remote endpoints a local one currently finds incompatible (its status
// counts also those that were so once).
std::set<Guid> incompatible_with_writer(DcpsRuntime& runtime, const EntityId& writer) {
  return RuntimeProbe::with_writer_slot(runtime, writer, [](const UserWriterSlot& slot) {
           return slot.incompatible_remotes;
         }).value_or(std::set<Guid>{});
}

std::set<Guid> incompatible_with_reader(DcpsRuntime& runtime, const EntityId& reader) {
  return RuntimeProbe::with_reader_slot(runtime, reader, [](const UserReaderSlot& slot) {
           return slot.incompatible_remotes;
         }).value_or(std::set<Guid>{});
}

// Local endpoints registered before a series of announcements are matched
// one announcement at a time; twins registered afterwards are matched once
// against everything cached. Both must end with the same remote endpoints
// matched and the same ones found incompatible.
TEST(AnnouncedEndpoints, MatchingEachAnnouncementEndsWhereMatchingTheWholeCacheDoes) {
  auto runtime = start_runtime();
  UserWriterConfig durable_writer = writer_on("Mixed");
  durable_writer.qos.durability = DurabilityKind::TransientLocal;
  UserReaderConfig deadline_reader = reader_on("Mixed");
  deadline_reader.qos.deadline = {0, 214748365};  // 50 ms
  const std::vector<UserWriterConfig> writers{writer_on("Mixed"), durable_writer};
  const std::vector<UserReaderConfig> readers{reader_on("Mixed"), deadline_reader};
  std::vector<EntityId> early_writers;
  std::vector<EntityId> early_readers;
  for (const auto& config : writers) early_writers.push_back(runtime->register_user_writer(config).value());
  for (const auto& config : readers) early_readers.push_back(runtime->register_user_reader(config).value().first);

  ForgedParticipant first(1, *runtime);
  ForgedParticipant second(2, *runtime);
  discover(*runtime, first);
  discover(*runtime, second);
  for (ForgedParticipant* forged : {&first, &second}) {
    forged->announce(forged->subscription(1, "Mixed"));
    auto durable = forged->subscription(2, "Mixed");
    durable.qos.durability = DurabilityKind::TransientLocal;
    forged->announce(durable);
    auto partitioned = forged->subscription(3, "Mixed");
    partitioned.qos.partition = {"elsewhere"};
    forged->announce(partitioned);
    auto other_type = forged->subscription(4, "Mixed");
    other_type.type_name = "Other";
    forged->announce(other_type);
    forged->announce(forged->subscription(5, "Unrelated"));
    // A family: a keyed reader and a keyless member related to it.
    forged->announce(forged->subscription(6, "Mixed"));
    auto keyless = forged->subscription(7, "Mixed");
    keyless.endpoint_guid = forged->endpoint(7, EntityKind::UserReaderNoKey);
    keyless.related_entity_guid = forged->endpoint(6, EntityKind::UserReaderWithKey);
    forged->announce(keyless);

    forged->announce(forged->publication(1, "Mixed"));
    auto slow = forged->publication(2, "Mixed");
    slow.qos.deadline = {0, 429496730};  // 100 ms
    forged->announce(slow);
    auto best_effort = forged->publication(3, "Mixed");
    best_effort.qos.reliability.kind = trellic_rtps::endpoint_qos::ReliabilityKind::BestEffort;
    forged->announce(best_effort);
    forged->announce(forged->publication(4, "Unrelated"));
    // Updates: the partitioned reader moves to the default partition, the
    // slow writer speeds up, and one announcement repeats unchanged.
    forged->announce(forged->subscription(3, "Mixed"));
    forged->announce(forged->publication(2, "Mixed"));
    forged->announce(forged->publication(1, "Mixed"));
  }
  // The last announcement of the second participant is handled last.
  const Guid last = second.endpoint(1, EntityKind::UserWriterWithKey);
  ASSERT_TRUE(eventually([&] { return matched_writers_of(*runtime, early_readers[0]).contains(last); }, kLimit));
  // Settled: the second participant's updated reader is matched too.
  ASSERT_TRUE(eventually(
      [&] {
        return matched_readers_of(*runtime, early_writers[0]).contains(second.endpoint(3, EntityKind::UserReaderWithKey));
      },
      kLimit));

  for (std::size_t i = 0; i < writers.size(); ++i) {
    SCOPED_TRACE("writer " + std::to_string(i));
    const EntityId twin = runtime->register_user_writer(writers[i]).value();
    EXPECT_FALSE(matched_readers_of(*runtime, twin).empty());
    EXPECT_EQ(matched_readers_of(*runtime, early_writers[i]), matched_readers_of(*runtime, twin));
    EXPECT_EQ(incompatible_with_writer(*runtime, early_writers[i]), incompatible_with_writer(*runtime, twin));
  }
  for (std::size_t i = 0; i < readers.size(); ++i) {
    SCOPED_TRACE("reader " + std::to_string(i));
    const EntityId twin = runtime->register_user_reader(readers[i]).value().first;
    EXPECT_FALSE(matched_writers_of(*runtime, twin).empty());
    EXPECT_EQ(matched_writers_of(*runtime, early_readers[i]), matched_writers_of(*runtime, twin));
    EXPECT_EQ(incompatible_with_reader(*runtime, early_readers[i]), incompatible_with_reader(*runtime, twin));
  }
}

// Twenty participants each send 60 KB announcements of publications and of
// subscriptions with the first of each held back: what waits for them on
// both topics, together with what each has cached, stays within the
// participant's one budget (each topic's reader alone would let a budget's
// worth wait).
TEST(AnnouncedEndpoints, AnnouncementsSentOutOfOrderWaitWithinEachParticipantsBudget) {
  auto runtime = start_runtime();
  std::vector<std::unique_ptr<ForgedParticipant>> forged;
  for (std::uint8_t n = 1; n <= 20; ++n) {
    forged.push_back(std::make_unique<ForgedParticipant>(n, *runtime));
    discover(*runtime, *forged.back());
  }
  const std::string huge(60'000, 'x');
  for (SequenceNumber sn = 2; sn <= 40; ++sn) {
    for (auto& participant : forged) {
      participant->announce(participant->publication(static_cast<std::uint16_t>(sn), huge), sn);
      participant->announce(participant->subscription(static_cast<std::uint16_t>(sn), huge), sn);
    }
  }
  auto each_within_budget = [&](const SedpStack& sedp) {
    for (const auto& participant : forged) {
      const std::size_t held = sedp.waiting_bytes_of(participant->prefix()) + sedp.endpoints.bytes_of(participant->prefix());
      EXPECT_LE(held, DiscoveredEndpointsCache::kDefaultBytesPerParticipant);
    }
  };
  // Everything sent has been read once the last participant's waits.
  EXPECT_TRUE(eventually(
      [&] {
        return RuntimeProbe::with_sedp(*runtime, [&](const SedpStack& sedp) {
                 return sedp.waiting_bytes_of(forged.back()->prefix());
               }).value_or(0) > 500'000;
      },
      kLimit));
  EXPECT_TRUE(RuntimeProbe::with_sedp(*runtime, each_within_budget));
}

}  // namespace
