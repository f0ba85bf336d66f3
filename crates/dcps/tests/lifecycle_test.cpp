// Participants and endpoints coming and going between runtimes: first
// contact when two start together, departures announced on destroy and at
// shutdown, and removal when a killed participant's lease runs out. Runs
// inside a network namespace of its own.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "trellic/dcps/runtime/runtime.hpp"
#include "trellic/testing/eventually.hpp"
#include "trellic/dcps/testing/runtime_probe.hpp"
#include "trellic/discovery/builtin_entity_ids.hpp"
#include "trellic/discovery/departure/departure.hpp"
#include "trellic/discovery/spdp/beacon.hpp"
#include "trellic/rtps/wire/datagram.hpp"

namespace {

using namespace std::chrono_literals;
using namespace trellic_dcps::runtime;
using trellic_testing::eventually;

// Generous: matching takes milliseconds, but a loaded machine may be slow.
constexpr auto kMatchLimit = 10000ms;

const GuidPrefix kPrefixA{{0xA0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const GuidPrefix kPrefixB{{0xB0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};

std::shared_ptr<DcpsRuntime> start_runtime(const GuidPrefix& prefix, RuntimeConfig config = {}) {
  auto started = DcpsRuntime::start(0, prefix, std::move(config));
  if (!started) throw std::runtime_error("start failed: " + started.error().text);
  return std::move(*started);
}

EntityId add_writer(DcpsRuntime& runtime, const std::string& topic) {
  UserWriterConfig config;
  config.topic_name = topic;
  config.type_name = "Probe";
  return runtime.register_user_writer(config).value();
}

EntityId add_reader(DcpsRuntime& runtime, const std::string& topic) {
  UserReaderConfig config;
  config.topic_name = topic;
  config.type_name = "Probe";
  return runtime.register_user_reader(config).value().first;
}

std::size_t matched_writers(DcpsRuntime& runtime, const EntityId& reader) {
  return runtime.user_reader_matched_count(reader);
}

bool knows(const DcpsRuntime& runtime, const GuidPrefix& peer) {
  for (const auto& participant : runtime.discovered_participants()) {
    if (participant.data.guid.prefix == peer) return true;
  }
  return false;
}

// With the default 5 s beacon period, the second runtime would learn of the
// first only at its next beacon; the first answers the second's beacon at
// once instead. The bound is generous; bench/lifecycle prints the time.
TEST(FirstContact, TwoRuntimesStartedTogetherMatchWellWithinABeaconPeriod) {
  auto a = start_runtime(kPrefixA);
  auto b = start_runtime(kPrefixB);
  const EntityId writer = add_writer(*a, "Together");
  const EntityId reader = add_reader(*b, "Together");
  EXPECT_TRUE(
      eventually([&] { return a->user_writer_matched_count(writer) == 1 && matched_writers(*b, reader) == 1; }, 3000ms))
      << "not matched within 3 s";
}

// Destroying an endpoint unmatches it at the peer at once; shutting a runtime
// down removes its participant and everything it matched at the peer, long
// before its lease (60 s here) could run out.
TEST(Departure, DestroyedEndpointsAndAStoppedParticipantAreRemovedAtThePeerAtOnce) {
  RuntimeConfig long_lease;
  long_lease.lease_duration = {60, 0};
  auto a = start_runtime(kPrefixA, long_lease);
  auto b = start_runtime(kPrefixB, long_lease);
  const EntityId a_writer = add_writer(*a, "Leaving");
  const EntityId a_reader = add_reader(*a, "Leaving");
  const EntityId b_reader = add_reader(*b, "Leaving");
  const EntityId b_writer = add_writer(*b, "Leaving");
  ASSERT_TRUE(eventually(
      [&] {
        return a->user_writer_matched_count(a_writer) == 1 && matched_writers(*a, a_reader) == 1 &&
               matched_writers(*b, b_reader) == 1 && b->user_writer_matched_count(b_writer) == 1;
      },
      kMatchLimit));

  // B's reader leaves: A's writer stops counting it; B's writer stays.
  EXPECT_TRUE(b->destroy_user_reader(b_reader));
  EXPECT_FALSE(b->destroy_user_reader(b_reader));
  EXPECT_TRUE(eventually([&] { return a->user_writer_matched_count(a_writer) == 0; }, 3000ms));
  EXPECT_EQ(matched_writers(*a, a_reader), 1u);
  EXPECT_EQ(a->discovered_subscriptions().size(), 0u);

  // B stops: A forgets B and B's writer.
  b.reset();
  EXPECT_TRUE(eventually([&] { return !knows(*a, kPrefixB) && matched_writers(*a, a_reader) == 0; }, 3000ms));
  EXPECT_TRUE(a->discovered_publications().empty());

  // B comes back under the same prefix: discovered afresh, matched again.
  auto b_again = start_runtime(kPrefixB, long_lease);
  const EntityId b_reader_again = add_reader(*b_again, "Leaving");
  EXPECT_TRUE(eventually(
      [&] { return a->user_writer_matched_count(a_writer) == 1 && matched_writers(*b_again, b_reader_again) == 1; },
      kMatchLimit));
}

// B takes a departure of A that A did not send (from A's own host, so it
// speaks for A) while A goes on: A's next announcement brings it back at B,
// A's writer is learnt again (B's SEDP reader starts over, and A's SEDP
// writer, which had B's acknowledgement of everything, offers it
// everything again), and what A writes reaches B's reader again.
TEST(Departure, AParticipantRemovedWhileItGoesOnIsLearntAgainWithItsWriter) {
  RuntimeConfig config;
  config.spdp_period = {2, 0};
  auto a = start_runtime(kPrefixA, config);
  auto b = start_runtime(kPrefixB, config);
  const EntityId writer = add_writer(*a, "Again");
  UserReaderConfig reader_config;
  reader_config.topic_name = "Again";
  reader_config.type_name = "Probe";
  auto [reader, samples] = b->register_user_reader(reader_config).value();
  ASSERT_TRUE(eventually(
      [&] {
        const auto acknowledged = RuntimeProbe::with_sedp(*a, [](const auto& sedp) {
          return sedp.publications_writer.acknowledged_by(kPrefixB, sedp.publications_writer.last_sn());
        });
        return matched_writers(*b, reader) == 1 && acknowledged.value_or(false);
      },
      kMatchLimit));

  namespace ids = trellic_discovery::builtin_entity_ids;
  namespace departure = trellic_discovery::departure;
  const auto a_host = a->participant_data()->metatraffic_unicast_locator.value().ipv4();
  auto host = UdpTransport::bind_v4(a_host, 0).value();
  const auto dispose = departure::departure_datagram(
      kPrefixA, trellic_rtps::wire_types::kTrellicVendorId, std::nullopt, ids::kSpdpReader, ids::kSpdpWriter, 1000,
      departure::kPidParticipantGuid, {kPrefixA, trellic_rtps::wire_types::kEntityIdParticipant});
  ASSERT_TRUE(host.send(b->participant_data()->metatraffic_unicast_locator.value(), dispose.value()).has_value());
  ASSERT_TRUE(eventually([&] { return !knows(*b, kPrefixA); }, 1000ms)) << "the departure was not taken";
  ASSERT_TRUE(eventually([&] { return knows(*b, kPrefixA); }, kMatchLimit)) << "not found again";
  // Past the short grace in which a departed writer stays matched, so that
  // only a writer learnt again delivers.
  std::this_thread::sleep_for(500ms);
  while (samples.try_recv()) {
  }

  bool delivered = false;
  for (int i = 0; i < 200 && !delivered; ++i) {  // 10 s at most
    ASSERT_TRUE(a->write_user_sample(writer, std::vector<std::uint8_t>{7}).has_value());
    std::this_thread::sleep_for(50ms);
    while (const auto sample = samples.try_recv()) {
      delivered = delivered || std::holds_alternative<UserSample::Data>(sample->value);
    }
  }
  EXPECT_TRUE(delivered) << "A's writer was not learnt again";
  EXPECT_EQ(matched_writers(*b, reader), 1u);
}

// A participant killed without a word is removed when its short lease runs
// out, and the writer it was matched with stops counting its reader.
TEST(LeaseExpiry, AKilledParticipantIsRemovedAfterItsLease) {
  // Forked before this process starts any runtime thread.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    RuntimeConfig short_lease;
    short_lease.lease_duration = {1, 0};
    auto runtime = DcpsRuntime::start(0, kPrefixB, std::move(short_lease));
    if (!runtime) _exit(1);
    UserReaderConfig config;
    config.topic_name = "Killed";
    config.type_name = "Probe";
    if (!(*runtime)->register_user_reader(config)) _exit(1);
    (void)!write(ready[1], "r", 1);
    for (int i = 0; i < 600; ++i) std::this_thread::sleep_for(100ms);  // killed long before
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);

  auto a = start_runtime(kPrefixA);
  const EntityId writer = add_writer(*a, "Killed");
  const bool matched = eventually([&] { return a->user_writer_matched_count(writer) == 1; }, kMatchLimit);
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(matched);
  ASSERT_TRUE(knows(*a, kPrefixB));

  EXPECT_TRUE(eventually([&] { return !knows(*a, kPrefixB) && a->user_writer_matched_count(writer) == 0; }, 5000ms));
  EXPECT_TRUE(a->discovered_subscriptions().empty());
}

// A forged participant: an announcement with its own prefix, all SEDP
// endpoints, and a metatraffic address where nobody listens (or the
// victim's, which does not answer).
GuidPrefix forged_prefix(std::uint32_t n) {
  return GuidPrefix{{0xF0, static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
                     static_cast<std::uint8_t>(n), 0, 0, 0, 0, 0, 0, 0, 1}};
}

std::vector<std::uint8_t> forged_beacon(std::uint32_t n, std::uint16_t metatraffic_port = 9,
                                        trellic_rtps::duration::Duration lease = trellic_rtps::duration::kInfinite) {
  trellic_rtps::participant_data::ParticipantBuiltinTopicData data;
  data.guid.prefix = forged_prefix(n);
  data.guid.entity_id =
      trellic_rtps::wire_types::EntityId{{0, 0, 1}, trellic_rtps::wire_types::EntityKind::Participant};
  data.builtin_endpoint_set = 0x3C3F;
  data.lease_duration = lease;
  data.metatraffic_unicast_locator = trellic_rtps::wire_types::Locator::udp_v4({127, 0, 0, 1}, metatraffic_port);
  return trellic_discovery::spdp::SpdpBeacon(data).serialize().value();
}

// A publication of the forged participant n, numbered sn, with a topic name
// of 60,000 characters.
std::vector<std::uint8_t> forged_publication(std::uint32_t n, std::int64_t sn) {
  const GuidPrefix prefix = forged_prefix(n);
  trellic_rtps::publication_data::PublicationBuiltinTopicData publication;
  publication.endpoint_guid = {
      prefix, {{0, 0, static_cast<std::uint8_t>(sn)}, trellic_rtps::wire_types::EntityKind::UserWriterWithKey}};
  publication.participant_guid = {prefix, {{0, 0, 1}, trellic_rtps::wire_types::EntityKind::Participant}};
  publication.topic_name = std::string(60000, 'x');
  publication.type_name = "Forged";
  const trellic_rtps::submessages::DataSubmessage data{
      .reader_id = trellic_discovery::builtin_entity_ids::kSedpPublicationsReader,
      .writer_id = trellic_discovery::builtin_entity_ids::kSedpPublicationsWriter,
      .writer_sn = sn,
      .payload = trellic_rtps::SharedBytes(publication.to_pl_cdr_le().value())};
  const trellic_rtps::wire_types::RtpsHeader header{
      .guid_prefix = prefix, .version = {2, 5}, .vendor_id = {0x01, 0x10}};
  return trellic_rtps::datagram::encode_data_datagram(header, {&data, 1}).value();
}

// A DATA of the forged participant n's writer for a reader nobody has: user
// traffic that reaches no endpoint.
std::vector<std::uint8_t> forged_user_data(std::uint32_t n, std::int64_t sn) {
  const trellic_rtps::submessages::DataSubmessage data{
      .reader_id = {{0, 0, 0x77}, trellic_rtps::wire_types::EntityKind::UserReaderWithKey},
      .writer_id = {{0, 0, 0x42}, trellic_rtps::wire_types::EntityKind::UserWriterWithKey},
      .writer_sn = sn,
      .payload = trellic_rtps::SharedBytes(std::vector<std::uint8_t>{0, 1, 0, 0, 1, 2, 3, 4})};
  const trellic_rtps::wire_types::RtpsHeader header{
      .guid_prefix = forged_prefix(n), .version = {2, 5}, .vendor_id = {0x01, 0x10}};
  return trellic_rtps::datagram::encode_data_datagram(header, {&data, 1}).value();
}

// Any datagram of a known participant renews its lease, user traffic as much
// as discovery traffic: a participant announced once with a 1 s lease that
// then sends only user data stays known for three leases; one announced
// beside it that sends nothing is dropped at its lease, and so is the first
// once its data stops.
TEST(LeaseExpiry, UserTrafficAloneRenewsALeaseAndSilenceStillEndsIt) {
  auto a = start_runtime(kPrefixA);
  const auto metatraffic = a->participant_data()->metatraffic_unicast_locator.value();
  const auto user = trellic_rtps::wire_types::Locator::udp_v4({127, 0, 0, 1}, a->bound_locators().user_unicast.port);
  auto sender = UdpTransport::bind_v4({127, 0, 0, 1}, 0).value();
  constexpr std::uint32_t kTalking = 1;
  constexpr std::uint32_t kSilent = 2;
  const trellic_rtps::duration::Duration lease{1, 0};
  ASSERT_TRUE(sender.send(metatraffic, forged_beacon(kTalking, 9, lease)).has_value());
  ASSERT_TRUE(sender.send(metatraffic, forged_beacon(kSilent, 9, lease)).has_value());
  ASSERT_TRUE(eventually([&] { return knows(*a, forged_prefix(kTalking)) && knows(*a, forged_prefix(kSilent)); },
                         kMatchLimit));

  const auto talking_until = std::chrono::steady_clock::now() + 3s;
  bool talking_known = true;
  bool silent_dropped = false;
  for (std::int64_t sn = 1; std::chrono::steady_clock::now() < talking_until; ++sn) {
    (void)sender.send(user, forged_user_data(kTalking, sn));
    talking_known = talking_known && knows(*a, forged_prefix(kTalking));
    silent_dropped = silent_dropped || !knows(*a, forged_prefix(kSilent));
    std::this_thread::sleep_for(100ms);  // the pace of its data, well within the lease
  }
  EXPECT_TRUE(talking_known);
  EXPECT_TRUE(silent_dropped);
  EXPECT_TRUE(eventually([&] { return !knows(*a, forged_prefix(kTalking)); }, 5000ms));
}

// 1,100 forged participants (more than the participants cache holds) and
// 40 publications with huge names from each of five of them: the caches
// stay within their bounds, and a real publisher that starts afterwards is
// still discovered, matched and heard.
TEST(Flood, ForgedAnnouncementsStayWithinTheBudgetsAndARealPublisherIsStillHeard) {
  RuntimeConfig long_lease;
  long_lease.lease_duration = {60, 0};
  auto a = start_runtime(kPrefixA, long_lease);
  auto [reader, samples] = a->register_user_reader([] {
                              UserReaderConfig config;
                              config.topic_name = "Real";
                              config.type_name = "Probe";
                              return config;
                            }())
                               .value();
  const auto metatraffic = a->participant_data()->metatraffic_unicast_locator.value();
  auto sender = UdpTransport::bind_v4({127, 0, 0, 1}, 0).value();

  constexpr std::uint32_t kForged = 1100;
  for (std::uint32_t n = 0; n < kForged; ++n) {
    (void)sender.send(metatraffic, forged_beacon(n));
    if (n % 50 == 49) std::this_thread::sleep_for(5ms);  // paced, so the socket buffer keeps up
  }
  for (std::uint32_t n = kForged - 5; n < kForged; ++n) {
    for (std::int64_t sn = 1; sn <= 40; ++sn) {
      (void)sender.send(metatraffic, forged_publication(n, sn));
      std::this_thread::sleep_for(1ms);
    }
  }
  EXPECT_TRUE(eventually(
      [&] {
        return RuntimeProbe::with_sedp(*a, [](const SedpStack& sedp) { return sedp.endpoints.refused(); })
                   .value_or(0) > 0;
      },
      5000ms));
  EXPECT_TRUE(RuntimeProbe::with_participants(*a, [](const DiscoveredParticipantsCache& cache) {
    EXPECT_LE(cache.participants().size(), DiscoveredParticipantsCache::kMaxParticipants);
    EXPECT_GT(cache.displaced(), 0u);
  }));
  EXPECT_TRUE(RuntimeProbe::with_sedp(*a, [](const SedpStack& sedp) {
    for (const auto& [prefix, bytes] : sedp.endpoints.bytes_by_participant()) {
      EXPECT_LE(bytes, trellic_discovery::sedp::cache::DiscoveredEndpointsCache::kDefaultBytesPerParticipant);
    }
  }));

  auto b = start_runtime(kPrefixB, long_lease);
  const EntityId writer = add_writer(*b, "Real");
  ASSERT_TRUE(eventually([&] { return b->user_writer_matched_count(writer) == 1 && matched_writers(*a, reader) == 1; },
                         kMatchLimit));
  const std::vector<std::uint8_t> payload{4, 2};
  std::optional<UserSample> received;
  EXPECT_TRUE(eventually(
      [&] {
        (void)b->write_user_sample(writer, payload);
        while (auto sample = samples.try_recv()) {
          if (std::holds_alternative<UserSample::Data>(sample->value)) received = std::move(sample);
        }
        return received.has_value();
      },
      kMatchLimit));
  if (received) {
    EXPECT_EQ(std::get<UserSample::Data>(received->value).payload, payload);
  }
}

// What arrives at a socket within a time.
struct Arrivals {
  std::size_t datagrams = 0;
  std::size_t announcements = 0;  // SPDP announcements among them
};

Arrivals receive_for(const UdpTransport& socket, std::chrono::milliseconds span) {
  Arrivals arrivals;
  const auto deadline = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < deadline) {
    auto received = socket.recv();
    if (!received) continue;  // the receive time-out
    ++arrivals.datagrams;
    const auto parsed = trellic_rtps::datagram::decode_datagram(received->bytes);
    if (!parsed) continue;
    for (const auto& submessage : parsed->submessages) {
      const auto* data = std::get_if<trellic_rtps::submessages::DataSubmessage>(&submessage);
      if (data && data->writer_id == trellic_discovery::builtin_entity_ids::kSpdpWriter) ++arrivals.announcements;
    }
  }
  return arrivals;
}

bool muted(DcpsRuntime& runtime, const GuidPrefix& prefix) {
  return RuntimeProbe::with_participants(runtime, [&](const DiscoveredParticipantsCache& cache) {
           const auto found = cache.participants().find(prefix);
           return found != cache.participants().end() && found->second.contact.muted();
         })
      .value_or(false);
}

// A participant new to us is answered at once and, while it does not answer,
// a few times more within about a second (a peer that has just continued
// from a stop may let us go right after our first answer); one that answers
// is not answered again, and a known one's next announcement only once.
TEST(FirstContact, ANewParticipantIsAnsweredAgainShortlyUntilItAnswers) {
  struct Case {
    const char* name;
    bool answers;  // it sends to our SEDP reader once our first answer came
    std::size_t expected;
  };
  const Case cases[] = {
      {"silent", false, 4},  // at once and three times more
      {"answering", true, 1},
  };
  auto a = start_runtime(kPrefixA);
  const auto metatraffic = a->participant_data()->metatraffic_unicast_locator.value();
  std::uint32_t forged = 20;
  for (const Case& c : cases) {
    auto peer = UdpTransport::with_timeout(UdpTransport::bind_v4({127, 0, 0, 1}, 0).value(), 50ms).value();
    const auto peer_port = static_cast<std::uint16_t>(peer.local().port);
    auto sender = UdpTransport::bind_v4({127, 0, 0, 1}, 0).value();
    ++forged;
    ASSERT_TRUE(sender.send(metatraffic, forged_beacon(forged, peer_port)).has_value());
    Arrivals first;
    ASSERT_TRUE(eventually(
        [&] {
          first.announcements += receive_for(peer, 20ms).announcements;
          return first.announcements > 0;
        },
        kMatchLimit))
        << c.name;
    if (c.answers) ASSERT_TRUE(sender.send(metatraffic, forged_publication(forged, 1)).has_value());
    const std::size_t later = receive_for(peer, 2000ms).announcements;
    EXPECT_EQ(first.announcements + later, c.expected) << c.name;

    ASSERT_TRUE(sender.send(metatraffic, forged_beacon(forged, peer_port)).has_value());
    EXPECT_EQ(receive_for(peer, 1500ms).announcements, c.answers ? 0u : 1u) << c.name << ": announced again";
  }
}

// A forged participant with an infinite lease names a victim that never
// answers. Its repeated announcements are answered a bounded number of
// times; once our SEDP heartbeats to it have backed off to their longest
// interval (6.4 s), nothing more goes to the victim, for longer than that
// interval; when the participant does send something, traffic to it resumes.
TEST(SilentParticipant, NothingIsSentToItAfterTheBackOffUntilItSendsSomething) {
  auto a = start_runtime(kPrefixA);
  (void)add_writer(*a, "Announced");  // gives SEDP something to heartbeat
  const auto metatraffic = a->participant_data()->metatraffic_unicast_locator.value();
  auto victim = UdpTransport::with_timeout(UdpTransport::bind_v4({127, 0, 0, 1}, 0).value(), 100ms).value();
  const auto victim_port = static_cast<std::uint16_t>(victim.local().port);
  auto forger = UdpTransport::bind_v4({127, 0, 0, 1}, 0).value();
  constexpr std::uint32_t kForged = 7;

  constexpr std::uint32_t kAnnouncements = DiscoveredParticipantsCache::kMaxFirstContactAnswers + 4;
  for (std::uint32_t i = 0; i < kAnnouncements; ++i) {
    (void)forger.send(metatraffic, forged_beacon(kForged, victim_port));
    std::this_thread::sleep_for(20ms);
  }
  Arrivals before;
  const bool was_muted = eventually(
      [&] {
        const Arrivals more = receive_for(victim, 100ms);
        before.datagrams += more.datagrams;
        before.announcements += more.announcements;
        return muted(*a, forged_prefix(kForged));
      },
      20000ms);
  ASSERT_TRUE(was_muted) << "the silent participant was not muted";
  EXPECT_GT(before.datagrams, before.announcements) << "no SEDP traffic reached the victim";
  EXPECT_GE(before.announcements, 1u);
  EXPECT_LE(before.announcements, DiscoveredParticipantsCache::kMaxFirstContactAnswers);

  (void)receive_for(victim, 300ms);  // whatever was already on its way
  // Its announcements still come, and change nothing.
  (void)forger.send(metatraffic, forged_beacon(kForged, victim_port));
  EXPECT_EQ(receive_for(victim, 7000ms).datagrams, 0u) << "traffic to a muted participant";

  // It sends to our SEDP reader: it is sent to again.
  (void)forger.send(metatraffic, forged_publication(kForged, 1));
  std::size_t after = 0;
  EXPECT_TRUE(eventually(
      [&] {
        after += receive_for(victim, 100ms).datagrams;
        return after > 0;
      },
      5000ms))
      << "no traffic after the participant sent something";
  EXPECT_FALSE(muted(*a, forged_prefix(kForged)));
}

}  // namespace
