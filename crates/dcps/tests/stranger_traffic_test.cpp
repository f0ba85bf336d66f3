// What discovery and user traffic in a remote participant's name does
// through a running participant when it comes from an address the
// participant never announced, beside the same traffic from its own address
// (at another port too) and from a participant heard only from addresses it
// never announced. Datagrams are handed to the runtime's dispatch with the
// address they come from. Runs inside a network namespace of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "trellic/dcps/runtime/runtime.hpp"
#include "trellic/discovery/builtin_entity_ids.hpp"
#include "trellic/discovery/departure/departure.hpp"
#include "trellic/discovery/spdp/beacon.hpp"
#include "trellic/rtps/address_rule/host_addresses.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"
#include "trellic/rtps/wire/datagram.hpp"
#include "trellic/rtps/wire/message_builder.hpp"
#include "trellic/rtps/wire/submessages.hpp"
#include "trellic/testing/eventually.hpp"
#include "trellic/testing/run_program.hpp"

namespace {

using namespace std::chrono_literals;
using namespace trellic_dcps::runtime;
using trellic_rtps::wire_types::EntityKind;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::Locator;
namespace ids = trellic_discovery::builtin_entity_ids;
namespace departure = trellic_discovery::departure;
using Bytes = std::vector<std::uint8_t>;

const GuidPrefix kLocalPrefix{{0xA0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
// Where every remote participant here says it listens, metatraffic and user.
const Locator kAnnounced = Locator::udp_v4({127, 0, 0, 1}, 9);
const Locator kOwnOtherPort = Locator::udp_v4({127, 0, 0, 1}, 40000);
const Locator kStranger = Locator::udp_v4({127, 0, 0, 3}, 9);
// An address of a multi-homed peer that it did not announce.
const Locator kUnannounced = Locator::udp_v4({10, 1, 1, 1}, 7410);
// A socket that names no source address (any process on the host, or a
// limited broadcast from another host) arrives from 0.0.0.0.
const Locator kNoSource = Locator::udp_v4({0, 0, 0, 0}, 7400);
const trellic_rtps::wire_types::VendorId kVendor{0x01, 0x10};

std::shared_ptr<DcpsRuntime> start_runtime() {
  auto started = DcpsRuntime::start(0, kLocalPrefix, {});
  if (!started) throw std::runtime_error("start failed: " + started.error().text);
  return std::move(*started);
}

GuidPrefix peer(std::uint8_t n) { return GuidPrefix{{0xD0, n, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}; }
Guid participant_guid(std::uint8_t n) { return {peer(n), trellic_rtps::wire_types::kEntityIdParticipant}; }
Guid writer_guid(std::uint8_t n) { return {peer(n), {{0, 0, 0x42}, EntityKind::UserWriterWithKey}}; }

Bytes beacon(std::uint8_t n, trellic_rtps::duration::Duration lease = {60, 0}) {
  trellic_rtps::participant_data::ParticipantBuiltinTopicData data;
  data.guid = participant_guid(n);
  data.builtin_endpoint_set = 0x3C3F;
  data.metatraffic_unicast_locator = kAnnounced;
  data.default_unicast_locator = kAnnounced;
  data.lease_duration = lease;
  return trellic_discovery::spdp::SpdpBeacon(data).serialize().value();
}

Bytes datagram_of(std::uint8_t n, const trellic_rtps::submessages::DataSubmessage& data) {
  const trellic_rtps::wire_types::RtpsHeader header{.guid_prefix = peer(n), .version = {2, 5}, .vendor_id = kVendor};
  return trellic_rtps::datagram::encode_data_datagram(header, {&data, 1}).value();
}

// The first announcement of its publications writer: its writer.
Bytes publication(std::uint8_t n, bool reliable = false) {
  trellic_rtps::publication_data::PublicationBuiltinTopicData data;
  data.endpoint_guid = writer_guid(n);
  data.participant_guid = participant_guid(n);
  data.topic_name = "Stranger";
  data.type_name = "Probe";
  data.qos = trellic_rtps::endpoint_qos::default_qos(reliable);
  return datagram_of(n, {.reader_id = ids::kSedpPublicationsReader,
                         .writer_id = ids::kSedpPublicationsWriter,
                         .writer_sn = 1,
                         .payload = trellic_rtps::SharedBytes(data.to_pl_cdr_le().value())});
}

Bytes participant_departure(std::uint8_t n) {
  return departure::departure_datagram(peer(n), kVendor, std::nullopt, ids::kSpdpReader, ids::kSpdpWriter, 2,
                                       departure::kPidParticipantGuid, participant_guid(n))
      .value();
}

// The next announcement of its publications writer: its writer left.
Bytes writer_departure(std::uint8_t n) {
  return departure::departure_datagram(peer(n), kVendor, std::nullopt, ids::kSedpPublicationsReader,
                                       ids::kSedpPublicationsWriter, 2, departure::kPidEndpointGuid, writer_guid(n))
      .value();
}

// A DATA of its writer for a reader nobody has.
Bytes traffic(std::uint8_t n, std::int64_t sn) {
  return datagram_of(n, {.reader_id = {{0, 0, 0x77}, EntityKind::UserReaderWithKey},
                         .writer_id = writer_guid(n).entity_id,
                         .writer_sn = sn,
                         .payload = trellic_rtps::SharedBytes(Bytes{0, 1, 0, 0, 1, 2, 3, 4})});
}

// A HEARTBEAT of its writer whose first = last is sn.
Bytes heartbeat(std::uint8_t n, std::int64_t sn, std::int32_t count) {
  trellic_rtps::submessages::HeartbeatSubmessage heartbeat;
  heartbeat.reader_id = trellic_rtps::wire_types::kEntityIdUnknown;
  heartbeat.writer_id = writer_guid(n).entity_id;
  heartbeat.first_sn = sn;
  heartbeat.last_sn = sn;
  heartbeat.count = count;
  trellic_rtps::message_builder::MessageBuilder builder(65'000, nullptr, kVendor, peer(n));
  const auto written = heartbeat.write_body(true);
  if (!builder.try_append(trellic_rtps::submessages::kIdHeartbeat, written.flags, written.body)) {
    throw std::runtime_error("append failed");
  }
  return std::move(builder).finish().value().bytes;
}

bool knows(const DcpsRuntime& runtime, std::uint8_t n) {
  for (const auto& participant : runtime.discovered_participants()) {
    if (participant.data.guid.prefix == peer(n)) return true;
  }
  return false;
}

bool knows_writer(const DcpsRuntime& runtime, std::uint8_t n) {
  for (const auto& publication : runtime.discovered_publications()) {
    if (publication.endpoint_guid == writer_guid(n)) return true;
  }
  return false;
}

// A participant announces itself and its writer from heard_from, then a
// departure of the one or the other comes from from.
TEST(StrangerTraffic, ADepartureEndsAParticipantOrItsWriterOnlyFromAnAddressThatSpeaksForIt) {
  enum class Gone { Participant, Writer };
  struct Case {
    const char* name;
    Gone gone;
    Locator heard_from;
    Locator from;
    bool ends;
  };
  const Case cases[] = {
      {"participant, from another address", Gone::Participant, kAnnounced, kStranger, false},
      {"participant, from its own address", Gone::Participant, kAnnounced, kAnnounced, true},
      {"participant, from its own address at another port", Gone::Participant, kAnnounced, kOwnOtherPort, true},
      {"participant heard only from an address it never announced", Gone::Participant, kUnannounced, kStranger,
       true},
      {"writer, from another address", Gone::Writer, kAnnounced, kStranger, false},
      {"writer, from its own address", Gone::Writer, kAnnounced, kAnnounced, true},
      {"writer, from its own address at another port", Gone::Writer, kAnnounced, kOwnOtherPort, true},
      {"writer of a participant heard only from an address it never announced", Gone::Writer, kUnannounced,
       kStranger, true},
      {"participant heard only from an address it never announced, from 0.0.0.0", Gone::Participant, kUnannounced,
       kNoSource, false},
      {"writer of a participant heard only from an address it never announced, from 0.0.0.0", Gone::Writer,
       kUnannounced, kNoSource, false},
      {"writer, from the limited broadcast", Gone::Writer, kAnnounced, Locator::udp_v4({255, 255, 255, 255}, 7400),
       false},
  };
  auto runtime = start_runtime();
  std::uint8_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    runtime->dispatch_metatraffic(beacon(n), c.heard_from);
    runtime->dispatch_metatraffic(publication(n), c.heard_from);
    ASSERT_TRUE(knows(*runtime, n) && knows_writer(*runtime, n));

    runtime->dispatch_metatraffic(c.gone == Gone::Participant ? participant_departure(n) : writer_departure(n), c.from);
    EXPECT_EQ(knows_writer(*runtime, n), !c.ends);
    EXPECT_EQ(knows(*runtime, n), !(c.ends && c.gone == Gone::Participant));
  }
}

// Whatever a datagram from an address that names no sender says, it speaks
// for no participant, known or not: each is dropped and counted, while the
// same announcement from an address the participant never announced (a
// multi-homed peer) is learnt.
TEST(StrangerTraffic, ADatagramFromNoSenderAddressSpeaksForNoOne) {
  using trellic_rtps::metrics::Refusal;
  const auto no_source = [] {
    return trellic_rtps::metrics::refusals()[static_cast<std::size_t>(Refusal::kNoSourceAddress)];
  };
  auto runtime = start_runtime();
  const std::uint64_t before = no_source();
  const Locator senders[] = {kNoSource, Locator::udp_v4({255, 255, 255, 255}, 7400),
                             Locator::udp_v4({239, 255, 0, 1}, 7400)};
  std::uint8_t n = 100;
  for (const Locator& from : senders) {
    ++n;
    runtime->dispatch_metatraffic(beacon(n), from);
    runtime->dispatch_user_traffic(traffic(n, 1), from);
    EXPECT_FALSE(knows(*runtime, n)) << n;
  }
  EXPECT_EQ(no_source() - before, 2 * std::size(senders));
  runtime->dispatch_metatraffic(beacon(++n), kUnannounced);
  EXPECT_TRUE(knows(*runtime, n));
}

// This namespace with a second interface, the near end of a veth pair with
// 10.9.0.1/24, for as long as it lives.
class VethSubnet {
 public:
  VethSubnet() {
    // Never outside a namespace of the test's own.
    std::error_code error;
    const auto own = std::filesystem::read_symlink("/proc/self/ns/net", error);
    if (error || own == std::filesystem::read_symlink("/proc/1/ns/net", error)) return;
    up_ = ip({"link", "add", kNear, "type", "veth", "peer", "name", kFar}) &&
          ip({"addr", "add", "10.9.0.1/24", "dev", kNear}) && ip({"link", "set", kNear, "up"}) &&
          ip({"link", "set", kFar, "up"});
  }
  ~VethSubnet() { (void)ip({"link", "del", kNear}); }
  VethSubnet(const VethSubnet&) = delete;
  VethSubnet& operator=(const VethSubnet&) = delete;

  bool up() const { return up_; }

 private:
  static constexpr const char* kNear = "trlcsub0";
  static constexpr const char* kFar = "trlcsub1";

  static bool ip(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "ip");
    return trellic_testing::run_program(arguments, {.timeout = 10s}).status == 0;
  }

  bool up_ = false;
};

// The broadcast address of a subnet of this host (10.9.0.255 of
// 10.9.0.1/24, an interface that came up while the participant ran) speaks
// for no one, like 0.0.0.0: it makes no participant known, and its SEDP
// traffic in an unknown participant's name holds back no first write. A
// neighbour on that subnet is an ordinary sender. The kernel delivers a
// datagram from either.
TEST(StrangerTraffic, ASubnetBroadcastSourceSpeaksForNoOneBesideANeighbourOnTheSubnet) {
  using trellic_rtps::metrics::Refusal;
  const auto no_source = [] {
    return trellic_rtps::metrics::refusals()[static_cast<std::size_t>(Refusal::kNoSourceAddress)];
  };
  auto runtime = start_runtime();
  const VethSubnet subnet;
  ASSERT_TRUE(subnet.up());
  // The kernel tells the runtime of the new address; it lists it within a
  // second or so.
  const auto broadcast = trellic_rtps::source_address::word_of({10, 9, 0, 255});
  ASSERT_TRUE(trellic_testing::eventually([&] { return trellic_rtps::host_addresses::is_subnet_broadcast(broadcast); }));
  const std::uint64_t before = no_source();
  runtime->dispatch_metatraffic(beacon(120), Locator::udp_v4({10, 9, 0, 255}, 7400));
  runtime->dispatch_user_traffic(traffic(120, 1), Locator::udp_v4({10, 9, 0, 255}, 7410));
  runtime->dispatch_metatraffic(publication(122), Locator::udp_v4({10, 9, 0, 255}, 7410));
  EXPECT_FALSE(knows(*runtime, 120));
  EXPECT_FALSE(runtime->participants_pending());
  EXPECT_EQ(no_source() - before, 3u);
  runtime->dispatch_metatraffic(publication(122), Locator::udp_v4({10, 9, 0, 2}, 7410));
  EXPECT_TRUE(runtime->participants_pending());
  runtime->dispatch_metatraffic(beacon(121), Locator::udp_v4({10, 9, 0, 2}, 7400));
  EXPECT_TRUE(knows(*runtime, 121));
  // This host's own address on the subnet is no broadcast one.
  runtime->dispatch_metatraffic(beacon(123), Locator::udp_v4({10, 9, 0, 1}, 7400));
  EXPECT_TRUE(knows(*runtime, 123));
  EXPECT_EQ(no_source() - before, 3u);
}

// A reader matched with a writer after the writer's participant was heard
// from its own address refuses a stranger's HEARTBEAT from the first on: the
// writer's proxy shares the participant's record. The writer's own HEARTBEAT
// (another port) is taken.
TEST(StrangerTraffic, AWriterMatchedAfterItsParticipantWasHeardTakesNoStrangersHeartbeat) {
  using trellic_rtps::metrics::Refusal;
  const auto strangers = [] {
    return trellic_rtps::metrics::refusals()[static_cast<std::size_t>(Refusal::kStrangerAddress)];
  };
  auto runtime = start_runtime();
  UserReaderConfig config;
  config.topic_name = "Stranger";
  config.type_name = "Probe";
  const EntityId reader = runtime->register_user_reader(config).value().first;
  const std::uint8_t n = 60;
  runtime->dispatch_metatraffic(beacon(n), kAnnounced);
  runtime->dispatch_metatraffic(publication(n, true), kAnnounced);
  ASSERT_EQ(runtime->user_reader_matched_count(reader), 1u);

  const std::uint64_t before = strangers();
  runtime->dispatch_user_traffic(heartbeat(n, 300, 1), kStranger);
  EXPECT_EQ(strangers() - before, 1u);
  runtime->dispatch_user_traffic(heartbeat(n, 300, 2), kOwnOtherPort);
  EXPECT_EQ(strangers() - before, 1u);
}

// Participants with a 1 s lease, announced from heard_from, then for 2.5 s
// a datagram every 100 ms from from, on the metatraffic or the user path
// (or on the user path, each right after one from a stranger): only those
// whose traffic speaks for them are still known.
TEST(StrangerTraffic, OnlyTrafficFromAnAddressThatSpeaksForAParticipantRenewsItsLease) {
  enum class Path { Metatraffic, User, UserAfterStranger };
  struct Case {
    const char* name;
    Path path;
    Locator heard_from;
    Locator from;
    bool renewed;
  };
  const Case cases[] = {
      {"user traffic from another address", Path::User, kAnnounced, kStranger, false},
      {"user traffic from its own address at another port", Path::User, kAnnounced, kOwnOtherPort, true},
      {"discovery traffic from another address", Path::Metatraffic, kAnnounced, kStranger, false},
      {"discovery traffic from its own address", Path::Metatraffic, kAnnounced, kAnnounced, true},
      {"user traffic of one heard only from an address it never announced", Path::User, kUnannounced, kStranger,
       true},
      {"user traffic from its own address, each right after a stranger's", Path::UserAfterStranger, kAnnounced,
       kAnnounced, true},
  };
  auto runtime = start_runtime();
  for (std::uint8_t n = 1; n <= std::size(cases); ++n) {
    runtime->dispatch_metatraffic(beacon(n, {1, 0}), cases[n - 1].heard_from);
    ASSERT_TRUE(knows(*runtime, n));
  }
  const auto until = std::chrono::steady_clock::now() + 2500ms;
  for (std::int64_t sn = 1; std::chrono::steady_clock::now() < until; ++sn) {
    for (std::uint8_t n = 1; n <= std::size(cases); ++n) {
      const Case& c = cases[n - 1];
      if (c.path == Path::UserAfterStranger) runtime->dispatch_user_traffic(traffic(n, sn), kStranger);
      if (c.path != Path::Metatraffic) {
        runtime->dispatch_user_traffic(traffic(n, sn), c.from);
      } else {
        runtime->dispatch_metatraffic(traffic(n, sn), c.from);
      }
    }
    std::this_thread::sleep_for(100ms);
  }
  for (std::uint8_t n = 1; n <= std::size(cases); ++n) {
    EXPECT_EQ(knows(*runtime, n), cases[n - 1].renewed) << cases[n - 1].name;
  }
}

}  // namespace
