// A participant runtime's life: start-up, its threads and sockets, what its
// tick thread sends, participant discovery, user writers and readers, and
// shutdown when the last owner lets go. Runs inside a network namespace of
// its own.

#include "trellic/dcps/runtime/runtime.hpp"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "runtime/announce_locator.hpp"
#include "trellic/testing/eventually.hpp"
#include "trellic/dcps/testing/runtime_probe.hpp"
#include "trellic/discovery/testing/received_datagram.hpp"
#include "trellic/discovery/liveliness/wlp.hpp"
#include "trellic/discovery/spdp/beacon.hpp"
#include "trellic/discovery/spdp/reader.hpp"
#include "trellic/monitor/registry.hpp"
#include "trellic/transport-udp/udp_transport.hpp"

namespace {

using namespace std::chrono_literals;
using namespace trellic_dcps::runtime;
using trellic_dcps::dcps_error::DcpsErrorKind;
using trellic_testing::eventually;
using trellic_discovery::wlp::WlpEndpoint;
using trellic_monitor::labels::Labels;
using trellic_monitor::registry::DEFAULT_REGISTRY;
using trellic_transport_udp::udp_transport::UdpTransport;
using Probe = RuntimeProbe;
using trellic_rtps::wire_types::EntityKind;
using trellic_rtps::wire_types::Locator;

const GuidPrefix kPrefixA{{0xA0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const GuidPrefix kPrefixB{{0xB0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};

std::shared_ptr<DcpsRuntime> start_runtime(std::uint32_t domain, const GuidPrefix& prefix, RuntimeConfig config = {}) {
  auto started = DcpsRuntime::start(domain, prefix, std::move(config));
  if (!started) throw std::runtime_error("start failed: " + started.error().text);
  return std::move(*started);
}

// Names of this process's threads as the kernel shows them.
std::multiset<std::string> thread_names() {
  std::multiset<std::string> names;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return names;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    if (std::getline(comm, name)) names.insert(name);
  }
  closedir(tasks);
  return names;
}

std::size_t runtime_threads() {
  std::size_t count = 0;
  for (const std::string& name : thread_names()) count += name.rfind("trlc-", 0) == 0 ? 1 : 0;
  return count;
}

// Whether every runtime thread is gone from the kernel's list. A join
// returns once the kernel has woken the joiner, which it does before it
// takes the ended thread's entry out of /proc/self/task: a thread joined a
// moment ago may still be listed for that short while.
bool runtime_threads_gone() {
  return eventually([] { return runtime_threads() == 0; }, 1000ms);
}

UdpTransport joined_receiver(std::uint16_t port) {
  auto joined = UdpTransport::bind_multicast_v4({239, 255, 0, 1}, port, {0, 0, 0, 0});
  if (!joined) throw std::runtime_error("join: " + joined.error().message());
  auto timed = UdpTransport::with_timeout(std::move(*joined), 500ms);
  if (!timed) throw std::runtime_error("time-out: " + timed.error().message());
  return std::move(*timed);
}

// What the runtime's beacon announces.
trellic_rtps::participant_data::ParticipantBuiltinTopicData own_participant_data(DcpsRuntime& runtime) {
  auto data = runtime.participant_data();
  if (!data) throw std::runtime_error("beacon poisoned");
  return std::move(*data);
}

TEST(RuntimeLife, RunsFiveNamedThreadsAndStopsThemWhenTheLastOwnerLetsGo) {
  ASSERT_TRUE(runtime_threads_gone()) << runtime_threads();
  auto runtime = start_runtime(0, kPrefixA);
  EXPECT_EQ(runtime->domain_port(), 7400);
  // Linux keeps 15 bytes of a thread name: "trlc-recv-spdp-mc" shows cut.
  // Each thread names itself as it begins.
  const std::multiset<std::string> expected{"trlc-recv-spdp-", "trlc-recv-meta", "trlc-recv-user", "trlc-tick",
                                            "trlc-recv-umc"};
  auto runtime_thread_names = [] {
    std::multiset<std::string> names;
    for (const std::string& name : thread_names()) {
      if (name.rfind("trlc-", 0) == 0) names.insert(name);
    }
    return names;
  };
  EXPECT_TRUE(eventually([&] { return runtime_thread_names() == expected; }, 10s));

  // A second owner keeps it running.
  auto second_owner = runtime;
  runtime.reset();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(runtime_threads(), 5u);

  const auto released_at = std::chrono::steady_clock::now();
  second_owner.reset();
  const auto took = std::chrono::steady_clock::now() - released_at;
  EXPECT_TRUE(runtime_threads_gone()) << runtime_threads();
  // The release shuts the receive sockets, which wakes the receive threads:
  // they end at once, not after their 1 s receive time-out. Generous for
  // sanitizer builds on a loaded machine (it takes a few milliseconds).
  EXPECT_LT(took, 500ms);

  // The sockets were closed: the domain port binds without address reuse.
  EXPECT_TRUE(UdpTransport::bind_v4({0, 0, 0, 0}, 7400).has_value());
}

// What the receive sockets have taken in, as the process counts it.
std::uint64_t packets_received() {
  return DEFAULT_REGISTRY.get()
      ->counter("dds_transport_packets_received_total", Labels().with("transport", "udp"))
      ->get();
}

// The receives that the release wakes end without a datagram and count
// none. The runtime sends one beacon and nothing more for a minute, and
// receives it itself; once nothing more has come for a while, the release
// is all that happens.
TEST(RuntimeLife, TheReceivesItsReleaseWakesCountNoPacket) {
  RuntimeConfig one_beacon;
  one_beacon.initial_announcements = 1;
  one_beacon.spdp_period = {60, 0};
  auto runtime = start_runtime(0, kPrefixA, std::move(one_beacon));
  std::uint64_t before = 0;
  // Nothing more has come for 300 ms.
  EXPECT_TRUE(eventually(
      [&] {
        const std::uint64_t seen = packets_received();
        std::this_thread::sleep_for(300ms);
        before = packets_received();
        return before == seen;
      },
      5s));
  runtime.reset();
  ASSERT_TRUE(runtime_threads_gone()) << runtime_threads();
  EXPECT_EQ(packets_received(), before);
}

TEST(RuntimeLife, JoinsItsThreadsEvenWhenTheThreadListIsPoisoned) {
  auto runtime = start_runtime(0, kPrefixA);
  Probe::poison(*runtime, Probe::Lock::ThreadList);
  runtime.reset();
  EXPECT_TRUE(runtime_threads_gone()) << runtime_threads();
}

TEST(RuntimeLife, MapsTheDomainToItsPortAndRefusesDomainsBeyond232) {
  auto highest = start_runtime(232, kPrefixA);
  EXPECT_EQ(highest->bound_locators().spdp_multicast, Locator::udp_v4({239, 255, 0, 1}, 65400));
  highest.reset();

  auto refused = DcpsRuntime::start(233, kPrefixA, RuntimeConfig{});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, DcpsErrorKind::BadParameter);
  EXPECT_EQ(refused.error().text, "domain_id too large for SPDP port mapping");
  EXPECT_TRUE(runtime_threads_gone()) << runtime_threads();
}

TEST(RuntimeLife, AnnouncesLoopbackAddressesWithoutARoute) {
  // The namespace has no route to 192.0.2.1, so both locators fall back.
  auto runtime = start_runtime(0, kPrefixA);
  const auto data = own_participant_data(*runtime);
  const BoundLocators bound = runtime->bound_locators();
  EXPECT_EQ(data.default_unicast_locator, Locator::udp_v4({127, 0, 0, 1}, bound.user_unicast.port));
  EXPECT_EQ(data.metatraffic_unicast_locator, Locator::udp_v4({127, 0, 0, 1}, bound.metatraffic_unicast.port));
  EXPECT_EQ(data.metatraffic_multicast_locator, Locator::udp_v4({239, 255, 0, 1}, 7400));
  // User traffic that several readers share: the port after the domain port,
  // for our own vendor's writers only; other stacks see no default
  // multicast locator.
  EXPECT_EQ(data.shared_multicast_locator, Locator::udp_v4({239, 255, 0, 1}, 7401));
  EXPECT_FALSE(data.default_multicast_locator);
}

TEST(AnnounceLocator, KeepsBoundAddressesAndFallsBackWithoutARoute) {
  // The namespace has no route to 192.0.2.1. Only the first reachable
  // interface counts: down, loopback and non-multicast ones are passed over.
  const std::vector<HostInterface> lan_host = {
      {.name = "lo", .address = {127, 0, 0, 1}, .up = true, .loopback = true, .multicast = true},
      {.name = "eth0", .address = {10, 0, 0, 5}, .up = false, .multicast = true},
      {.name = "can0", .address = {10, 0, 0, 6}, .up = true, .multicast = false},
      {.name = "eth1", .address = {10, 0, 0, 7}, .up = true, .multicast = true},
      {.name = "eth2", .address = {10, 0, 0, 8}, .up = true, .multicast = true},
  };
  const std::vector<HostInterface> loopback_only(lan_host.begin(), lan_host.begin() + 3);
  struct Case {
    Locator local;
    Ipv4Address interface_addr;
    std::vector<HostInterface> interfaces;
    Locator announced;
  };
  const Case cases[] = {
      {Locator::udp_v4({10, 0, 0, 7}, 5000), {0, 0, 0, 0}, {}, Locator::udp_v4({10, 0, 0, 7}, 5000)},
      {Locator::udp_v4({10, 9, 9, 9}, 5001), {0, 0, 0, 0}, lan_host, Locator::udp_v4({10, 9, 9, 9}, 5001)},
      {Locator::udp_v4({0, 0, 0, 0}, 5002), {10, 1, 2, 3}, lan_host, Locator::udp_v4({10, 1, 2, 3}, 5002)},
      {Locator::udp_v4({0, 0, 0, 0}, 5003), {0, 0, 0, 0}, lan_host, Locator::udp_v4({10, 0, 0, 7}, 5003)},
      {Locator::udp_v4({0, 0, 0, 0}, 5004), {0, 0, 0, 0}, loopback_only, Locator::udp_v4({127, 0, 0, 1}, 5004)},
      {Locator::udp_v4({0, 0, 0, 0}, 5005), {0, 0, 0, 0}, {}, Locator::udp_v4({127, 0, 0, 1}, 5005)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(announce_locator(c.local, c.interface_addr, c.interfaces), c.announced) << c.local.port;
  }
  // This namespace holds only loopback, so the host's own list gives the same.
  EXPECT_EQ(announce_locator(Locator::udp_v4({0, 0, 0, 0}, 5006), {0, 0, 0, 0}), Locator::udp_v4({127, 0, 0, 1}, 5006));
}

TEST(AnnounceLocator, ListsTheHostsInterfacesWithTheirFlags) {
  const auto interfaces = host_interfaces();
  const auto lo = std::find_if(interfaces.begin(), interfaces.end(), [](const HostInterface& i) { return i.name == "lo"; });
  ASSERT_NE(lo, interfaces.end());
  EXPECT_EQ(lo->address, (Ipv4Address{127, 0, 0, 1}));
  EXPECT_TRUE(lo->up && lo->loopback && lo->multicast);
  EXPECT_EQ(reachable_interface_address(interfaces), std::nullopt);
}

TEST(TickThread, SendsBeaconAndLivelinessPulseAtOnceToTheFixedGroupWhateverGroupItJoined) {
  const UdpTransport listener = joined_receiver(7650);
  RuntimeConfig config;
  config.spdp_multicast_group = {239, 255, 0, 2};
  auto runtime = start_runtime(1, kPrefixA, std::move(config));

  std::optional<trellic_discovery::spdp::SpdpAnnouncement> beacon;
  // Records the pulses it hears, keyed by the sender's prefix.
  WlpEndpoint pulses(kPrefixB, std::chrono::nanoseconds(0));
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while ((!beacon || pulses.remote_participants().empty()) && std::chrono::steady_clock::now() < deadline) {
    auto received = listener.recv();
    if (!received) continue;
    if (const auto read = trellic_discovery::testing::spdp_reads(received->bytes); read && !read->empty()) {
      if (read->front() && std::holds_alternative<trellic_discovery::spdp::SpdpAnnouncement>(*read->front())) {
        beacon = std::get<trellic_discovery::spdp::SpdpAnnouncement>(*read->front());
      }
    }
    (void)trellic_discovery::testing::wlp_receives(pulses, received->bytes, RuntimeTime{});
  }
  ASSERT_TRUE(beacon.has_value()) << "no beacon reached 239.255.0.1:7650";
  EXPECT_EQ(beacon->sender, kPrefixA);
  EXPECT_EQ(beacon->data.domain_id, 1u);
  EXPECT_EQ(pulses.remote_participants().count(kPrefixA), 1u) << "no liveliness pulse reached 239.255.0.1:7650";
}

// Every pass runs the timers of every local writer and reader, also of those
// registered after the thread started.
TEST(TickThread, RunsTheTimersOfEveryWriterAndReaderAlsoOfLaterOnes) {
  auto runtime = start_runtime(0, kPrefixA);
  constexpr trellic_rtps::duration::Duration k20ms{0, 0x051EB852};
  UserWriterConfig writer;
  writer.topic_name = "Chatter";
  writer.type_name = "Text";
  writer.qos.deadline = k20ms;
  writer.qos.lifespan = k20ms;
  UserReaderConfig reader;
  reader.topic_name = "Chatter";
  reader.type_name = "Text";
  reader.qos.deadline = k20ms;
  const auto first = runtime->register_user_writer(writer);
  const auto registered = runtime->register_user_reader(reader);
  ASSERT_TRUE(first.has_value() && registered.has_value());
  const std::vector<std::uint8_t> payload{1, 2, 3};
  ASSERT_TRUE(runtime->write_user_sample(*first, payload).has_value());

  auto writer_state = [&](const EntityId& id) {
    return Probe::with_writer_slot(*runtime, id, [](const UserWriterSlot& slot) {
             return std::pair(slot.deadline_missed, slot.writer.history().len());
           })
        .value_or(std::pair<std::uint64_t, std::size_t>(0, 1));
  };
  auto reader_missed = [&](const EntityId& id) {
    return Probe::with_reader_slot(*runtime, id, [](const UserReaderSlot& slot) { return slot.deadline_missed; })
        .value_or(0);
  };
  // Two misses each: counted on more than one pass; the sample outlived its lifespan.
  EXPECT_TRUE(eventually([&] {
    const auto [missed, held] = writer_state(*first);
    return missed >= 2 && held == 0 && reader_missed(registered->first) >= 2;
  }));

  const auto later = runtime->register_user_writer(writer);
  ASSERT_TRUE(later.has_value());
  ASSERT_TRUE(runtime->write_user_sample(*later, payload).has_value());
  EXPECT_TRUE(eventually([&] {
    const auto [missed, held] = writer_state(*later);
    return missed >= 2 && held == 0;
  }));
}

TEST(ParticipantDiscovery, TwoRuntimesOnOneDomainFindEachOther) {
  auto a = start_runtime(0, kPrefixA);
  auto b = start_runtime(0, kPrefixB);
  auto knows = [](const DcpsRuntime& runtime, const GuidPrefix& peer) {
    const auto known = runtime.discovered_participants();
    return known.size() == 1 && known.front().data.guid.prefix == peer;
  };
  EXPECT_TRUE(eventually([&] { return knows(*a, kPrefixB) && knows(*b, kPrefixA); }, 10s));
}

TEST(ParticipantDiscovery, IgnoresItsOwnBeaconsAndDatagramsWithoutAnAnnouncement) {
  auto runtime = start_runtime(0, kPrefixA);
  // A beacon of this very participant, and one of a peer.
  auto own = trellic_discovery::spdp::SpdpBeacon(own_participant_data(*runtime)).serialize();
  ASSERT_TRUE(own.has_value());
  auto peer_data = own_participant_data(*runtime);
  peer_data.guid.prefix = kPrefixB;
  auto peer = trellic_discovery::spdp::SpdpBeacon(peer_data).serialize();
  ASSERT_TRUE(peer.has_value());

  runtime->dispatch_metatraffic(*own);
  const std::vector<std::uint8_t> noise{'R', 'T', 'P', 'S', 2, 5};
  runtime->dispatch_metatraffic(noise);
  EXPECT_TRUE(runtime->discovered_participants().empty());
  runtime->dispatch_metatraffic(*peer);
  runtime->dispatch_metatraffic(*peer);
  const auto known = runtime->discovered_participants();
  ASSERT_EQ(known.size(), 1u);
  EXPECT_EQ(known.front().sender, kPrefixB);
}

// Whether the runtime's SEDP cache holds a publication of topic from peer.
bool knows_publication(DcpsRuntime& runtime, const GuidPrefix& peer, const std::string& topic) {
  for (const auto& publication : runtime.discovered_publications()) {
    if (publication.endpoint_guid.prefix == peer && publication.topic_name == topic) return true;
  }
  return false;
}

TEST(EndpointDiscovery, APeerLearnsOfWritersRegisteredBeforeAndAfterItWasFound) {
  // A peer that starts later learns of a participant from its next beacon.
  RuntimeConfig frequent_beacons;
  frequent_beacons.spdp_period = {0, 200'000'000};
  auto a = start_runtime(0, kPrefixA, frequent_beacons);
  UserWriterConfig early;
  early.topic_name = "Early";
  early.type_name = "Probe";
  ASSERT_TRUE(a->register_user_writer(early).has_value());

  auto b = start_runtime(0, kPrefixB, frequent_beacons);
  EXPECT_TRUE(eventually([&] { return knows_publication(*b, kPrefixA, "Early"); }, 10s));

  UserWriterConfig late = early;
  late.topic_name = "Late";
  ASSERT_TRUE(a->register_user_writer(late).has_value());
  EXPECT_TRUE(eventually([&] { return knows_publication(*b, kPrefixA, "Late"); }, 10s));
  EXPECT_FALSE(knows_publication(*a, kPrefixA, "Early")) << "a participant does not cache its own writers";
}

class RecordingSink : public trellic_foundation::observability::Sink {
 public:
  void record(const trellic_foundation::observability::Event& event) override {
    std::string line = event.name();
    for (const auto& [key, value] : event.attributes()) line += std::string(" ") + key + "=" + value;
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.push_back(line);
  }
  void flush() override {}
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST(UserWriters, RegisterWithKeysFromOneCounterAndReportTheirCreation) {
  auto sink = std::make_shared<RecordingSink>();
  RuntimeConfig config;
  config.event_sink = sink;
  auto runtime = start_runtime(0, kPrefixA, std::move(config));

  UserWriterConfig chatter;
  chatter.topic_name = "Chatter";
  chatter.type_name = "std_msgs::String";
  const auto first = runtime->register_user_writer(chatter);
  // A reader would draw from the same counter.
  EXPECT_EQ(Probe::take_entity_key(*runtime), 2u);
  chatter.qos = trellic_rtps::endpoint_qos::default_qos(false);
  const auto second = runtime->register_user_writer(chatter);
  ASSERT_TRUE(first.has_value() && second.has_value());
  EXPECT_EQ(*first, (EntityId{{0, 0, 1}, EntityKind::UserWriterWithKey}));
  EXPECT_EQ(*second, (EntityId{{0, 0, 3}, EntityKind::UserWriterWithKey}));
  EXPECT_EQ(runtime->user_writer_count(), 2u);
  EXPECT_EQ(sink->lines(), (std::vector<std::string>{
                               "user_writer.created topic=Chatter type=std_msgs::String reliable=true",
                               "user_writer.created topic=Chatter type=std_msgs::String reliable=false",
                           }));
}

TEST(UserWriters, WritesIntoTheHistoryAndRefusesUnknownWriters) {
  auto runtime = start_runtime(0, kPrefixA);
  UserWriterConfig config;
  config.topic_name = "Chatter";
  config.type_name = "std_msgs::String";
  config.qos.lifespan = {10, 0};
  const auto id = runtime->register_user_writer(config);
  ASSERT_TRUE(id.has_value());

  const std::vector<std::uint8_t> payload{1, 2, 3};
  ASSERT_TRUE(runtime->write_user_sample(*id, payload).has_value());
  ASSERT_TRUE(runtime->write_user_sample(*id, {}).has_value());
  ASSERT_TRUE(Probe::with_writer_slot(*runtime, *id, [](const UserWriterSlot& slot) {
    const auto& history = slot.writer.history();
    ASSERT_EQ(history.len(), 2u);
    const auto first = history.get(1)->payload.span();
    EXPECT_EQ(std::vector<std::uint8_t>(first.begin(), first.end()), (std::vector<std::uint8_t>{0, 7, 0, 1, 1, 2, 3, 0}));
    EXPECT_EQ(history.get(2)->payload.size(), 4u);
    EXPECT_EQ(slot.lifespan_queue.size(), 2u);
    EXPECT_TRUE(slot.last_write.has_value());
  }));
  EXPECT_EQ(runtime->user_writer_matched_count(*id), 0u);

  const EntityId unknown{{0, 0, 9}, EntityKind::UserWriterWithKey};
  const auto refused = runtime->write_user_sample(unknown, payload);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().kind, DcpsErrorKind::BadParameter);
  EXPECT_EQ(refused.error().text, "unknown writer entity id");
  EXPECT_EQ(runtime->user_writer_matched_count(unknown), 0u);
}

TEST(UserWriters, PoisonedLocksFailWithTheComponentsName) {
  auto runtime = start_runtime(0, kPrefixA);
  UserWriterConfig config;
  config.topic_name = "Chatter";
  config.type_name = "std_msgs::String";
  const auto id = runtime->register_user_writer(config);
  ASSERT_TRUE(id.has_value());

  Probe::poison_writer_slot(*runtime, *id);
  const auto write = runtime->write_user_sample(*id, std::vector<std::uint8_t>{1});
  ASSERT_FALSE(write.has_value());
  EXPECT_EQ(write.error(), trellic_dcps::dcps_error::DcpsError::internal("user_writer slot poisoned"));
  EXPECT_EQ(runtime->user_writer_matched_count(*id), 0u);

  // A failed announcement does not fail the registration.
  Probe::poison(*runtime, Probe::Lock::Sedp);
  const auto unannounced = runtime->register_user_writer(config);
  ASSERT_TRUE(unannounced.has_value());
  EXPECT_EQ(Probe::announce_publication(*runtime, {}).error(), trellic_dcps::dcps_error::DcpsError::internal("sedp poisoned"));

  Probe::poison(*runtime, Probe::Lock::UserWriters);
  const auto registered = runtime->register_user_writer(config);
  ASSERT_FALSE(registered.has_value());
  EXPECT_EQ(registered.error(), trellic_dcps::dcps_error::DcpsError::internal("user_writers poisoned"));
  EXPECT_EQ(runtime->user_writer_count(), 0u);
}

TEST(UserReaders, RegisterWithKeysFromTheWritersCounterAndReportTheirCreation) {
  auto sink = std::make_shared<RecordingSink>();
  RuntimeConfig config;
  config.event_sink = sink;
  auto runtime = start_runtime(0, kPrefixA, std::move(config));

  UserWriterConfig writer;
  writer.topic_name = "Chatter";
  writer.type_name = "Text";
  ASSERT_TRUE(runtime->register_user_writer(writer).has_value());
  UserReaderConfig reader;
  reader.topic_name = "Chatter";
  reader.type_name = "Text";
  const auto registered = runtime->register_user_reader(reader);
  ASSERT_TRUE(registered.has_value());
  EXPECT_EQ(registered->first, (EntityId{{0, 0, 2}, EntityKind::UserReaderWithKey}));
  EXPECT_EQ(runtime->user_reader_count(), 1u);
  EXPECT_EQ(sink->lines().back(), "user_reader.created topic=Chatter type=Text");
  // The subscription waits in the SEDP writer's history for peers found later.
  EXPECT_EQ(Probe::with_sedp(*runtime, [](const SedpStack& sedp) { return sedp.subscriptions_writer.history().len(); }),
            1u);
  // The slot feeds the receiving end handed back.
  EXPECT_EQ(Probe::with_reader_slot(*runtime, registered->first,
                                    [](UserReaderSlot& slot) {
                                      return slot.sample_tx.send(UserSample{UserSample::Data{.payload = {7}}});
                                    }),
            true);
  const auto sample = registered->second.try_recv();
  ASSERT_TRUE(sample.has_value());
  EXPECT_EQ(std::get<UserSample::Data>(sample->value).payload, std::vector<std::uint8_t>{7});
}

TEST(UserReaders, PoisonedLocksFailWithTheComponentsName) {
  auto runtime = start_runtime(0, kPrefixA);
  UserReaderConfig config;
  config.topic_name = "Chatter";
  config.type_name = "Text";

  // A failed announcement does not fail the registration.
  Probe::poison(*runtime, Probe::Lock::Sedp);
  const auto unannounced = runtime->register_user_reader(config);
  ASSERT_TRUE(unannounced.has_value());
  EXPECT_EQ(Probe::announce_subscription(*runtime, {}).error(),
            trellic_dcps::dcps_error::DcpsError::internal("sedp poisoned"));

  Probe::poison_reader_slot(*runtime, unannounced->first);
  EXPECT_FALSE(runtime->set_user_reader_listener(unannounced->first, [](std::span<const std::uint8_t>) {}));

  Probe::poison(*runtime, Probe::Lock::UserReaders);
  const auto registered = runtime->register_user_reader(config);
  ASSERT_FALSE(registered.has_value());
  EXPECT_EQ(registered.error(), trellic_dcps::dcps_error::DcpsError::internal("user_readers poisoned"));
  EXPECT_EQ(runtime->user_reader_count(), 0u);
}

}  // namespace
