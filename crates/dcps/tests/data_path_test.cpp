// Traffic through a running participant: submessages routed to local
// readers and writers, samples delivered, answers sent, samples carried
// between two participants of one domain, and the optional components
// (TypeLookup, builtin sinks and ignore filter, security stack) switched on. A fake remote participant (a UDP
// socket on 127.0.0.1 entered into the discovery caches) sends hand-built
// submessages and receives the answers. Runs inside a network namespace of
// its own.

#include <gtest/gtest.h>

#include "trellic/rtps/discovery_data/endpoint_qos.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "trellic/dcps/runtime/runtime.hpp"
#include "trellic/discovery/builtin_entity_ids.hpp"
#include "trellic/discovery/departure/departure.hpp"
#include "trellic/discovery/testing/type_lookup/type_lookup_fixtures.hpp"
#include "trellic/testing/eventually.hpp"
#include "trellic/dcps/testing/runtime_probe.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"
#include "trellic/rtps/wire/datagram.hpp"
#include "trellic/rtps/wire/message_builder.hpp"

namespace {

using namespace std::chrono_literals;
using namespace trellic_dcps::runtime;
using trellic_rtps::SharedBytes;
using trellic_rtps::endpoint_qos::default_qos;
using trellic_rtps::endpoint_qos::DurabilityKind;
using trellic_rtps::endpoint_qos::ReliabilityKind;
using trellic_rtps::publication_data::PublicationBuiltinTopicData;
using trellic_rtps::subscription_data::SubscriptionBuiltinTopicData;
using trellic_rtps::wire_types::EntityKind;
using trellic_rtps::wire_types::kEntityIdUnknown;
using trellic_rtps::wire_types::Locator;
namespace sm = trellic_rtps::submessages;
namespace ids = trellic_discovery::builtin_entity_ids;
using Bytes = std::vector<std::uint8_t>;
using Receiver = trellic_dcps::sample_channel::Receiver<UserSample>;
using trellic_testing::eventually;
using trellic_transport_udp::udp_transport::UdpTransport;
using Probe = RuntimeProbe;

const GuidPrefix kLocalPrefix{{0xA0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const GuidPrefix kOtherPrefix{{0xB0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const GuidPrefix kPeerPrefix{{0xC0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
const EntityId kPeerWriter{{0, 0, 0x51}, EntityKind::UserWriterWithKey};
const EntityId kPeerReader{{0, 0, 0x52}, EntityKind::UserReaderWithKey};

std::shared_ptr<DcpsRuntime> start_runtime(const GuidPrefix& prefix, RuntimeConfig config = {}) {
  auto started = DcpsRuntime::start(0, prefix, std::move(config));
  if (!started) throw std::runtime_error("start failed: " + started.error().text);
  return std::move(*started);
}

// One DATA of a builtin writer.
sm::DataSubmessage announcement(const EntityId& reader, const EntityId& writer, SequenceNumber sn, Bytes payload) {
  sm::DataSubmessage d;
  d.reader_id = reader;
  d.writer_id = writer;
  d.writer_sn = sn;
  d.payload = SharedBytes(std::move(payload));
  return d;
}

// A remote participant made of one socket: the runtime learns of it and of
// its endpoints from SPDP and SEDP datagrams handed to its metatraffic
// dispatch.
class FakePeer {
 public:
  FakePeer() : socket_(open()) {}

  // User traffic reaches the socket; the participant's own SEDP traffic goes
  // to a port where nothing listens, so that only answers of the local
  // endpoints arrive.
  void introduce_to(DcpsRuntime& runtime) const {
    trellic_rtps::participant_data::ParticipantBuiltinTopicData data;
    data.guid = {kPeerPrefix, trellic_rtps::wire_types::kEntityIdParticipant};
    data.default_unicast_locator = socket_.local();
    data.metatraffic_unicast_locator = Locator::udp_v4({127, 0, 0, 1}, 9);
    data.builtin_endpoint_set = 0x3C3F;
    dispatch(runtime, announcement(trellic_discovery::builtin_entity_ids::kSpdpReader,
                              trellic_discovery::builtin_entity_ids::kSpdpWriter, 1, data.to_pl_cdr_le().value()));
  }

  void publish_to(DcpsRuntime& runtime, const std::string& topic,
                  ReliabilityKind reliability = ReliabilityKind::Reliable) const {
    PublicationBuiltinTopicData publication;
    publication.endpoint_guid = {kPeerPrefix, kPeerWriter};
    publication.participant_guid = {kPeerPrefix, trellic_rtps::wire_types::kEntityIdParticipant};
    publication.topic_name = topic;
    publication.type_name = "Text";
    publication.qos.reliability.kind = reliability;
    dispatch(runtime, announcement(trellic_discovery::builtin_entity_ids::kSedpPublicationsReader,
                              trellic_discovery::builtin_entity_ids::kSedpPublicationsWriter, ++publications_sn_,
                              publication.to_pl_cdr_le().value()));
  }

  void subscribe_to(DcpsRuntime& runtime, const std::string& topic) const {
    SubscriptionBuiltinTopicData subscription;
    subscription.endpoint_guid = {kPeerPrefix, kPeerReader};
    subscription.participant_guid = {kPeerPrefix, trellic_rtps::wire_types::kEntityIdParticipant};
    subscription.topic_name = topic;
    subscription.type_name = "Text";
    dispatch(runtime, announcement(trellic_discovery::builtin_entity_ids::kSedpSubscriptionsReader,
                              trellic_discovery::builtin_entity_ids::kSedpSubscriptionsWriter, ++subscriptions_sn_,
                              subscription.to_pl_cdr_le().value()));
  }

  Locator locator() const { return socket_.local(); }

  void send_to(const Locator& destination, const Bytes& datagram) const {
    if (!socket_.send(destination, datagram)) throw std::runtime_error("send failed");
  }

  // The submessages of the datagrams that arrive within the next 300 ms.
  std::vector<trellic_rtps::datagram::ParsedSubmessage> received() const {
    std::vector<trellic_rtps::datagram::ParsedSubmessage> all;
    const auto until = std::chrono::steady_clock::now() + 300ms;
    while (std::chrono::steady_clock::now() < until) {
      auto datagram = socket_.recv();
      if (!datagram) continue;
      auto parsed = trellic_rtps::datagram::decode_datagram(datagram->bytes);
      if (!parsed) continue;
      for (auto& submessage : parsed->submessages) all.push_back(std::move(submessage));
    }
    return all;
  }

 private:
  static void dispatch(DcpsRuntime& runtime, const sm::DataSubmessage& announcement);

  static UdpTransport open() {
    auto bound = UdpTransport::bind_v4({127, 0, 0, 1}, 0);
    if (!bound) throw std::runtime_error("bind: " + bound.error().message());
    auto timed = UdpTransport::with_timeout(std::move(*bound), 50ms);
    if (!timed) throw std::runtime_error("time-out: " + timed.error().message());
    return std::move(*timed);
  }

  UdpTransport socket_;
  mutable SequenceNumber publications_sn_ = 0;
  mutable SequenceNumber subscriptions_sn_ = 0;
};

// One datagram from the peer holding the given submessages.
template <typename... Submessages>
Bytes peer_datagram(const Submessages&... submessages) {
  trellic_rtps::message_builder::MessageBuilder builder(65'000, nullptr, trellic_rtps::wire_types::kTrellicVendorId,
                                                        kPeerPrefix);
  auto append = [&](std::uint8_t id, const sm::WrittenBody& written) {
    if (!builder.try_append(id, written.flags, written.body)) throw std::runtime_error("append failed");
  };
  (
      [&] {
        using Body = std::decay_t<decltype(submessages)>;
        if constexpr (std::is_same_v<Body, sm::DataSubmessage>) {
          append(sm::kIdData, submessages.write_body(true).value());
        } else if constexpr (std::is_same_v<Body, sm::HeartbeatSubmessage>) {
          append(sm::kIdHeartbeat, submessages.write_body(true));
        } else if constexpr (std::is_same_v<Body, sm::GapSubmessage>) {
          append(sm::kIdGap, submessages.write_body(true));
        } else {
          append(sm::kIdAckNack, submessages.write_body(true));
        }
      }(),
      ...);
  return std::move(builder).finish().value().bytes;
}

void FakePeer::dispatch(DcpsRuntime& runtime, const sm::DataSubmessage& announcement) {
  runtime.dispatch_metatraffic(peer_datagram(announcement));
}

sm::DataSubmessage data(const EntityId& reader, SequenceNumber sn, Bytes serialized) {
  sm::DataSubmessage d;
  d.reader_id = reader;
  d.writer_id = kPeerWriter;
  d.writer_sn = sn;
  d.payload = SharedBytes(std::move(serialized));
  return d;
}

Bytes cdr2(std::string text) {
  Bytes framed{0, 7, 0, 0};
  framed.insert(framed.end(), text.begin(), text.end());
  return framed;
}

// The payloads of the data samples waiting in the channel, in order.
std::vector<std::string> taken(const Receiver& samples) {
  std::vector<std::string> payloads;
  while (auto sample = samples.try_recv()) {
    if (const auto* data = std::get_if<UserSample::Data>(&sample->value)) {
      payloads.emplace_back(data->payload.begin(), data->payload.end());
    }
  }
  return payloads;
}

using Strings = std::vector<std::string>;

struct LocalReader {
  EntityId id;
  Receiver samples;
};

LocalReader register_reader(DcpsRuntime& runtime, const std::string& topic, UserReaderConfig config = {}) {
  config.topic_name = topic;
  config.type_name = "Text";
  auto registered = runtime.register_user_reader(std::move(config));
  if (!registered) throw std::runtime_error("register failed: " + registered.error().text);
  return {registered->first, std::move(registered->second)};
}

// A reader's channel as the runtime makes it with the default bounds (4,096
// samples, 16 MiB), filled as the receive path fills it for a reliable
// reader: a sample goes in while the channel, asked before each, is not
// paused. Whatever the largest sample size, the channel stops at 16 MiB, and
// a sample larger than that still gets in, into an empty channel or one just
// below the bound.
TEST(ReaderChannel, HoldsItsDefaultBoundsAndAdmitsOneSampleOfAnySizeBelowThem) {
  constexpr std::size_t kMiB = 1048576;
  struct Case {
    const char* name;
    std::vector<std::size_t> held;  // sizes put in first, whatever the bounds
    std::size_t size;               // then samples of this size while it admits them
    std::size_t max_count;          // at most this many of them
    std::size_t admitted;
    std::size_t held_bytes;
  };
  const Case cases[] = {
      {"100-byte samples stop at the count bound", {}, 100, 5000, 4096, 4096 * 100},
      {"100 KB samples stop at 16 MiB", {}, 102400, 5000, 164, 164 * 102400},
      {"a 20 MiB sample into an empty channel", {}, 20 * kMiB, 2, 1, 20 * kMiB},
      {"a 20 MiB sample into a channel one octet below 16 MiB", {16 * kMiB - 1}, 20 * kMiB, 2, 1, 36 * kMiB - 1},
  };
  auto runtime = start_runtime(kLocalPrefix);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LocalReader reader = register_reader(*runtime, c.name);
    std::size_t admitted = 0;
    ASSERT_TRUE(Probe::with_reader_slot(*runtime, reader.id, [&](UserReaderSlot& slot) {
      for (const std::size_t size : c.held) {
        ASSERT_TRUE(slot.sample_tx.send(UserSample{UserSample::Data{.payload = Bytes(size)}}, size));
      }
      while (admitted < c.max_count && !slot.sample_tx.pause_if_full()) {
        ASSERT_TRUE(slot.sample_tx.send(UserSample{UserSample::Data{.payload = Bytes(c.size)}}, c.size));
        ++admitted;
      }
    }));
    EXPECT_EQ(admitted, c.admitted);
    EXPECT_EQ(reader.samples.load().bytes, c.held_bytes);
  }
}

// A reliable reader holds samples 2..33 behind a hole at 1 when the hole is
// filled: by the repair (the ordinary release), by a GAP, or by a HEARTBEAT
// that no longer offers 1, into a channel of 8 that is empty or already full
// (the reader paused). The reader releases no more than the channel takes;
// the rest waits in the reader, and each take that makes room lets the next
// ones in. At no point does the channel hold more than 8, and every sample
// arrives once, in order.
TEST(ReaderChannel, AFilledHoleReleasesNoMoreThanTheChannelTakes) {
  enum class Filler { kRepair, kGap, kHeartbeat };
  struct Case {
    const char* name;
    std::size_t held_before;  // items already in the channel when the hole is filled
    Filler filler;
  };
  const Case cases[] = {
      {"the repair, into an empty channel", 0, Filler::kRepair},
      {"a GAP, into an empty channel", 0, Filler::kGap},
      {"a GAP, into a full channel", 8, Filler::kGap},
      {"a HEARTBEAT, into a full channel", 8, Filler::kHeartbeat},
  };
  constexpr std::size_t kBound = 8;
  constexpr SequenceNumber kLast = 33;
  RuntimeConfig config;
  config.reader_channel_max_samples = kBound;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto runtime = start_runtime(kLocalPrefix, config);
    FakePeer peer;
    peer.introduce_to(*runtime);
    peer.publish_to(*runtime, "Chatter");
    const LocalReader reader = register_reader(*runtime, "Chatter");
    const auto heartbeat = [&](SequenceNumber first) {
      sm::HeartbeatSubmessage announced;
      announced.reader_id = reader.id;
      announced.writer_id = kPeerWriter;
      announced.first_sn = first;
      announced.last_sn = kLast;
      announced.count = static_cast<std::int32_t>(first);
      return announced;
    };
    runtime->dispatch_user_traffic(peer_datagram(heartbeat(1)));
    for (SequenceNumber sn = 2; sn <= kLast; ++sn) {
      runtime->dispatch_user_traffic(peer_datagram(data(reader.id, sn, cdr2("s" + std::to_string(sn)))));
    }
    ASSERT_EQ(reader.samples.load().items, 0u) << "released past the hole";
    Strings expected(c.held_before, "earlier");
    ASSERT_TRUE(Probe::with_reader_slot(*runtime, reader.id, [&](UserReaderSlot& slot) {
      for (std::size_t i = 0; i < c.held_before; ++i) {
        ASSERT_TRUE(slot.sample_tx.send(UserSample{UserSample::Data{.payload = Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'}}}, 7));
      }
    }));
    switch (c.filler) {
      case Filler::kRepair:
        runtime->dispatch_user_traffic(peer_datagram(data(reader.id, 1, cdr2("s1"))));
        expected.push_back("s1");
        break;
      case Filler::kGap: {
        sm::GapSubmessage gap;
        gap.reader_id = reader.id;
        gap.writer_id = kPeerWriter;
        gap.gap_start = 1;
        gap.gap_list = {2, 0, {}};
        runtime->dispatch_user_traffic(peer_datagram(gap));
        break;
      }
      case Filler::kHeartbeat:
        runtime->dispatch_user_traffic(peer_datagram(heartbeat(2)));
        break;
    }
    for (SequenceNumber sn = 2; sn <= kLast; ++sn) expected.push_back("s" + std::to_string(sn));
    EXPECT_EQ(reader.samples.load().items, kBound);
    EXPECT_FALSE(runtime->user_reader_status(reader.id)->accepting);

    // Taking as the C interface does: a take that makes room resumes the reader.
    Strings received;
    std::size_t most_held = 0;
    for (int take = 0; take < 1000 && received.size() < expected.size(); ++take) {
      most_held = std::max(most_held, reader.samples.load().items);
      auto sample = reader.samples.try_recv();
      if (!sample) break;
      const auto& payload = std::get<UserSample::Data>(sample->value).payload;
      received.emplace_back(payload.begin(), payload.end());
      if (reader.samples.take_resume_due()) runtime->resume_user_reader(reader.id);
    }
    EXPECT_LE(most_held, kBound);
    EXPECT_EQ(received, expected);
    EXPECT_TRUE(runtime->user_reader_status(reader.id)->accepting);
  }
}

TEST(UserDispatch, DataNamesOneReaderOrEveryReaderMatchedWithItsWriter) {
  auto runtime = start_runtime(kLocalPrefix);
  FakePeer peer;
  peer.introduce_to(*runtime);
  peer.publish_to(*runtime, "Chatter");
  const LocalReader first = register_reader(*runtime, "Chatter");
  const LocalReader second = register_reader(*runtime, "Chatter");
  const LocalReader elsewhere = register_reader(*runtime, "Other");

  runtime->dispatch_user_traffic(peer_datagram(data(kEntityIdUnknown, 1, cdr2("to all"))));
  EXPECT_EQ(taken(first.samples), Strings{"to all"});
  EXPECT_EQ(taken(second.samples), Strings{"to all"});
  EXPECT_EQ(taken(elsewhere.samples), Strings{});

  runtime->dispatch_user_traffic(peer_datagram(data(first.id, 2, cdr2("to first"))));
  const EntityId unknown{{0, 0, 0x99}, EntityKind::UserReaderWithKey};
  runtime->dispatch_user_traffic(peer_datagram(data(unknown, 2, cdr2("to nobody"))));
  EXPECT_EQ(taken(first.samples), Strings{"to first"});
  EXPECT_EQ(taken(second.samples), Strings{});
}

// A datagram that does not decode is dropped whole, on either path, and
// counted once under the cause of the submessage that failed it; one that
// decodes counts nothing, nor one that is no RTPS message at all.
TEST(UserDispatch, ADatagramThatDoesNotDecodeIsCountedAsRefused) {
  using trellic_rtps::metrics::Refusal;
  auto runtime = start_runtime(kLocalPrefix);
  FakePeer peer;
  peer.introduce_to(*runtime);
  peer.publish_to(*runtime, "Chatter");
  const LocalReader reader = register_reader(*runtime, "Chatter");
  const auto malformed_count = [] { return trellic_rtps::metrics::refusals()[std::to_underlying(Refusal::kMalformed)]; };
  // An unknown submessage id with the must-understand flag after a good DATA.
  auto with_bad_tail = [](Bytes datagram) {
    datagram.insert(datagram.end(), {0x33, 0x81, 0, 0});
    return datagram;
  };
  struct Case {
    const char* name;
    std::function<void()> send;
    std::uint64_t refused;
    Strings delivered;
  };
  const Case cases[] = {
      {"user traffic that decodes",
       [&] { runtime->dispatch_user_traffic(peer_datagram(data(reader.id, 1, cdr2("good")))); }, 0, {"good"}},
      {"user traffic that does not",
       [&] { runtime->dispatch_user_traffic(with_bad_tail(peer_datagram(data(reader.id, 2, cdr2("lost"))))); }, 1, {}},
      {"metatraffic that does not",
       [&] { runtime->dispatch_metatraffic(with_bad_tail(peer_datagram(data(reader.id, 2, cdr2("lost"))))); }, 1, {}},
      {"no RTPS message: too short", [&] { runtime->dispatch_user_traffic(Bytes{'R', 'T', 'P', 'S', 2, 5, 1, 1}); }, 0,
       {}},
      {"no RTPS message: another magic",
       [&] {
         Bytes other = peer_datagram(data(reader.id, 2, cdr2("other")));
         other[3] = 'X';
         runtime->dispatch_user_traffic(other);
       },
       0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t before = malformed_count();
    c.send();
    EXPECT_EQ(malformed_count() - before, c.refused);
    EXPECT_EQ(taken(reader.samples), c.delivered);
  }
}

TEST(UserDispatch, TheListenerSeesADataSampleBeforeTheChannelAndRefusedOnesNeither) {
  auto runtime = start_runtime(kLocalPrefix);
  FakePeer peer;
  peer.introduce_to(*runtime);
  peer.publish_to(*runtime, "Chatter");
  const LocalReader reader = register_reader(*runtime, "Chatter");
  Strings heard;
  ASSERT_TRUE(runtime->set_user_reader_listener(reader.id, [&](std::span<const std::uint8_t> payload) {
    heard.emplace_back(payload.begin(), payload.end());
    EXPECT_FALSE(reader.samples.try_recv().has_value()) << "the channel is fed after the listener";
  }));
  ASSERT_TRUE(Probe::with_reader_slot(*runtime, reader.id, [](UserReaderSlot& slot) { slot.writer_alive = false; }));

  struct Step {
    Bytes serialized;
    Strings delivered;
  };
  const Step steps[] = {
      {cdr2("x"), {"x"}},
      {{0, 4, 0, 0, 'y'}, {}},  // refused encapsulation
      {{0, 7, 0}, {}},          // no room for the header
      {{0, 1, 0, 0}, {""}},     // header only: an empty sample
  };
  SequenceNumber sn = 0;
  for (const Step& step : steps) {
    heard.clear();
    runtime->dispatch_user_traffic(peer_datagram(data(reader.id, ++sn, step.serialized)));
    EXPECT_EQ(heard, step.delivered) << sn;
    EXPECT_EQ(taken(reader.samples), step.delivered) << sn;
  }
  EXPECT_TRUE(Probe::with_reader_slot(*runtime, reader.id, [](const UserReaderSlot& slot) { return slot.writer_alive; })
                  .value_or(false));
  EXPECT_EQ(runtime->user_reader_status(reader.id)->alive_count, 1u);

  EXPECT_FALSE(runtime->set_user_reader_listener({{0, 0, 0x99}, EntityKind::UserReaderWithKey}, {}));
}

// The peer's writer leaves (its publication disposed) with sample 2 never
// sent: sample 3, which waited behind it, reaches the listener and then the
// channel, as the samples of a DATA do.
TEST(UserDispatch, TheListenerSeesTheSamplesADepartingWriterLeftBehindAHole) {
  auto runtime = start_runtime(kLocalPrefix);
  FakePeer peer;
  peer.introduce_to(*runtime);
  peer.publish_to(*runtime, "Chatter");
  const LocalReader reader = register_reader(*runtime, "Chatter");
  std::mutex heard_mutex;  // the departure may be delivered by another thread
  Strings heard;
  ASSERT_TRUE(runtime->set_user_reader_listener(reader.id, [&](std::span<const std::uint8_t> payload) {
    EXPECT_EQ(reader.samples.load().items, 0u) << "the channel is fed after the listener";
    const std::lock_guard hold(heard_mutex);
    heard.emplace_back(payload.begin(), payload.end());
  }));
  const auto heard_now = [&] {
    const std::lock_guard hold(heard_mutex);
    return heard;
  };

  runtime->dispatch_user_traffic(peer_datagram(data(reader.id, 1, cdr2("one"))));
  runtime->dispatch_user_traffic(peer_datagram(data(reader.id, 3, cdr2("three"))));
  EXPECT_EQ(heard_now(), Strings{"one"});
  EXPECT_EQ(taken(reader.samples), Strings{"one"});

  namespace departure = trellic_discovery::departure;
  const auto disposal = departure::departure_datagram(
      kPeerPrefix, trellic_rtps::wire_types::kTrellicVendorId, std::nullopt, ids::kSedpPublicationsReader,
      ids::kSedpPublicationsWriter, 2, departure::kPidEndpointGuid, {kPeerPrefix, kPeerWriter});
  runtime->dispatch_metatraffic(disposal.value());
  ASSERT_TRUE(eventually([&] { return heard_now().size() == 2; })) << "the listener heard only the first sample";
  EXPECT_EQ(heard_now(), (Strings{"one", "three"}));
  EXPECT_EQ(taken(reader.samples), Strings{"three"});
  EXPECT_EQ(runtime->user_reader_matched_count(reader.id), 0u);
}

TEST(UserDispatch, AHeartbeatIsAnsweredAtOnceAndGapReleasedSamplesSkipTheListener) {
  auto runtime = start_runtime(kLocalPrefix);
  FakePeer peer;
  peer.introduce_to(*runtime);
  peer.publish_to(*runtime, "Chatter");
  const LocalReader reader = register_reader(*runtime, "Chatter");
  int listened = 0;
  runtime->set_user_reader_listener(reader.id, [&](std::span<const std::uint8_t>) { ++listened; });
  (void)peer.received();  // the greeting acknowledgements of the match

  sm::HeartbeatSubmessage heartbeat;
  heartbeat.reader_id = kEntityIdUnknown;
  heartbeat.writer_id = kPeerWriter;
  heartbeat.first_sn = 1;
  heartbeat.last_sn = 2;
  heartbeat.count = 1;
  runtime->dispatch_user_traffic(peer_datagram(heartbeat));
  bool asked = false;
  for (const auto& submessage : peer.received()) {
    if (const auto* acknack = std::get_if<sm::AckNackSubmessage>(&submessage)) {
      EXPECT_EQ(acknack->reader_id, reader.id);
      EXPECT_EQ(acknack->writer_id, kPeerWriter);
      asked = asked || acknack->reader_sn_state.set_sequence_numbers() == std::vector<SequenceNumber>{1, 2};
    }
  }
  EXPECT_TRUE(asked) << "the acknowledgement asks for samples 1 and 2";

  // Sample 2 waits for 1; the GAP that gives 1 up releases it.
  runtime->dispatch_user_traffic(peer_datagram(data(reader.id, 2, cdr2("second"))));
  EXPECT_EQ(taken(reader.samples), Strings{});
  sm::GapSubmessage gap;
  gap.reader_id = reader.id;
  gap.writer_id = kPeerWriter;
  gap.gap_start = 1;
  gap.gap_list = {2, 0, {}};
  runtime->dispatch_user_traffic(peer_datagram(gap));
  EXPECT_EQ(taken(reader.samples), Strings{"second"});
  EXPECT_EQ(listened, 0);
}

TEST(UserDispatch, AnAcknowledgementIsAnsweredWithTheRepairAtOnce) {
  auto runtime = start_runtime(kLocalPrefix);
  FakePeer peer;
  peer.introduce_to(*runtime);
  peer.subscribe_to(*runtime, "Chatter");
  UserWriterConfig config;
  config.topic_name = "Chatter";
  config.type_name = "Text";
  const EntityId writer = runtime->register_user_writer(config).value();
  ASSERT_EQ(runtime->user_writer_matched_count(writer), 1u);
  ASSERT_TRUE(runtime->write_user_sample(writer, Bytes{'a', 'b'}).has_value());
  (void)peer.received();

  sm::AckNackSubmessage acknack;
  acknack.reader_id = kPeerReader;
  acknack.writer_id = writer;
  acknack.reader_sn_state = {1, 1, {0x80000000}};
  acknack.count = 1;
  runtime->dispatch_user_traffic(peer_datagram(acknack));
  bool repaired = false;
  for (const auto& submessage : peer.received()) {
    if (const auto* d = std::get_if<sm::DataSubmessage>(&submessage)) {
      repaired =
          repaired || (d->writer_sn == 1 && d->reader_id == kPeerReader && d->payload == SharedBytes(Bytes{0, 7, 0, 2, 'a', 'b', 0, 0}));
    }
  }
  EXPECT_TRUE(repaired);
}

TEST(ReaderListener, ClearingItWaitsForACallInFlight) {
  auto runtime = start_runtime(kLocalPrefix);
  FakePeer peer;
  peer.introduce_to(*runtime);
  peer.publish_to(*runtime, "Chatter");
  const LocalReader reader = register_reader(*runtime, "Chatter");
  std::atomic<bool> entered{false};
  std::atomic<bool> may_return{false};
  std::atomic<bool> returned{false};
  ASSERT_TRUE(runtime->set_user_reader_listener(reader.id, [&](std::span<const std::uint8_t>) {
    entered = true;
    const auto limit = std::chrono::steady_clock::now() + 5s;
    while (!may_return && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
    returned = true;
  }));
  std::thread receiving(
      [&] { runtime->dispatch_user_traffic(peer_datagram(data(reader.id, 1, cdr2("x")))); });
  ASSERT_TRUE(eventually([&] { return entered.load(); }));

  std::atomic<bool> cleared{false};
  std::thread clearing([&] {
    EXPECT_TRUE(runtime->set_user_reader_listener(reader.id, {}));
    cleared = true;
    EXPECT_TRUE(returned) << "the listener was cleared while a call of it ran";
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(cleared) << "clearing returned before the call in flight ended";
  may_return = true;
  clearing.join();
  receiving.join();
  EXPECT_TRUE(cleared);
  EXPECT_EQ(taken(reader.samples), Strings{"x"});
}

TEST(ReaderListener, ReleasingTheLastShareInsideTheListenerStopsTheRuntimeFromAnotherThread) {
  auto runtime = start_runtime(kLocalPrefix);
  const std::weak_ptr<DcpsRuntime> watch = runtime;
  const std::uint16_t user_port = runtime->bound_locators().user_unicast.port;
  FakePeer peer;
  peer.introduce_to(*runtime);
  peer.publish_to(*runtime, "Chatter");
  const LocalReader reader = register_reader(*runtime, "Chatter");
  // The listener, run by the user receive thread, holds the last share and
  // lets it go; also clearing its own listener must not wait for itself.
  auto last_share = std::make_shared<std::shared_ptr<DcpsRuntime>>(runtime);
  std::atomic<int> calls{0};
  ASSERT_TRUE(runtime->set_user_reader_listener(reader.id, [last_share, id = reader.id, &calls](
                                                                std::span<const std::uint8_t>) {
    ++calls;
    if (!*last_share) return;
    EXPECT_TRUE((*last_share)->set_user_reader_listener(id, {}));
    last_share->reset();
  }));
  runtime.reset();
  peer.send_to(Locator::udp_v4({127, 0, 0, 1}, user_port), peer_datagram(data(reader.id, 1, cdr2("last"))));
  EXPECT_TRUE(eventually([&] { return watch.expired(); })) << "the listener did not run";
  // Released once its threads were joined: then its sockets are closed.
  EXPECT_TRUE(eventually([&] { return UdpTransport::bind_v4({0, 0, 0, 0}, user_port).has_value(); }));
  EXPECT_EQ(calls, 1);
}

// Two participants of one domain, each with its own threads and sockets. The
// first beacon of the one started first goes out before the other listens,
// so both beacon often to find each other soon.
RuntimeConfig frequent_beacons() {
  RuntimeConfig config;
  config.spdp_period = {0, 200'000'000};
  return config;
}

struct TwoParticipants {
  std::shared_ptr<DcpsRuntime> publisher = start_runtime(kLocalPrefix, frequent_beacons());
  std::shared_ptr<DcpsRuntime> subscriber = start_runtime(kOtherPrefix, frequent_beacons());
};

EntityId register_writer(DcpsRuntime& runtime, const std::string& topic) {
  UserWriterConfig config;
  config.topic_name = topic;
  config.type_name = "Text";
  return runtime.register_user_writer(config).value();
}

bool reader_has_writers(DcpsRuntime& runtime, const EntityId& reader) {
  return runtime.user_reader_matched_count(reader) > 0;
}

// Takes until count payloads arrived (bounded), then for another 300 ms to
// catch what should not come.
Strings take_expecting(const Receiver& samples, std::size_t count) {
  Strings received;
  eventually([&] {
    for (auto& payload : taken(samples)) received.push_back(payload);
    return received.size() >= count;
  });
  std::this_thread::sleep_for(300ms);
  for (auto& payload : taken(samples)) received.push_back(payload);
  return received;
}

TEST(DataPath, AVolatileWriterDeliversOnlyWhatItWritesAfterTheMatch) {
  TwoParticipants p;
  const EntityId writer = register_writer(*p.publisher, "Chatter");
  for (const char* early : {"one", "two", "three"}) {
    ASSERT_TRUE(p.publisher->write_user_sample(writer, Bytes(early, early + 3)).has_value());
  }
  const LocalReader reader = register_reader(*p.subscriber, "Chatter");
  ASSERT_TRUE(eventually([&] {
    return p.publisher->user_writer_matched_count(writer) == 1 && reader_has_writers(*p.subscriber, reader.id);
  }));
  ASSERT_TRUE(p.publisher->write_user_sample(writer, Bytes{'f', 'o', 'u', 'r'}).has_value());

  EXPECT_EQ(take_expecting(reader.samples, 1), Strings{"four"});
}

TEST(DataPath, ReadersOfSeveralParticipantsShareTheWritersDatagramsAndEachGetsEverySample) {
  // Joined to the group that every participant announces for user traffic:
  // sees what the writer sends there once for all the readers behind it.
  auto group = UdpTransport::with_timeout(UdpTransport::bind_multicast_v4({239, 255, 0, 1}, 7401, {0, 0, 0, 0}).value(),
                                          100ms)
                   .value();
  const auto publisher = start_runtime(kLocalPrefix, frequent_beacons());
  std::vector<std::shared_ptr<DcpsRuntime>> subscribers;
  std::vector<LocalReader> readers;
  for (std::uint8_t n = 0; n < 3; ++n) {
    GuidPrefix prefix = kOtherPrefix;
    prefix.bytes[1] = n;
    subscribers.push_back(start_runtime(prefix, frequent_beacons()));
    readers.push_back(register_reader(*subscribers.back(), "Shared"));
  }
  const EntityId writer = register_writer(*publisher, "Shared");
  ASSERT_TRUE(eventually([&] {
    return publisher->user_writer_matched_count(writer) == 3 &&
           std::all_of(readers.begin(), readers.end(), [&](const LocalReader& reader) {
             return std::any_of(subscribers.begin(), subscribers.end(),
                                [&](const auto& runtime) { return reader_has_writers(*runtime, reader.id); });
           });
  }));

  // Read while the samples flow, so that the socket's buffer never fills.
  std::set<SequenceNumber> shared_samples;
  std::size_t shared_datagrams = 0;
  std::atomic<bool> written_all{false};
  std::thread watcher([&] {
    for (int quiet = 0; quiet < 3;) {
      auto received = group.recv();
      if (!received) {
        quiet += written_all.load() ? 1 : 0;
        continue;
      }
      const auto parsed = trellic_rtps::datagram::decode_datagram(received->bytes);
      if (!parsed || parsed->guid_prefix != kLocalPrefix) continue;
      bool carries = false;
      for (const auto& submessage : parsed->submessages) {
        const auto* data = std::get_if<sm::DataSubmessage>(&submessage);
        if (data == nullptr) continue;
        EXPECT_EQ(data->reader_id, kEntityIdUnknown);
        shared_samples.insert(data->writer_sn);
        carries = true;
      }
      shared_datagrams += carries ? 1 : 0;
    }
  });

  constexpr int kSamples = 200;
  Strings written;
  for (int i = 0; i < kSamples; ++i) {
    written.push_back("sample " + std::to_string(i));
    ASSERT_TRUE(publisher->write_user_sample(writer, Bytes(written.back().begin(), written.back().end())).has_value());
  }
  for (const LocalReader& reader : readers) EXPECT_EQ(take_expecting(reader.samples, kSamples), written);
  written_all = true;
  watcher.join();

  // Every sample went to the group, in fewer datagrams than one per sample
  // and reader would take.
  EXPECT_EQ(shared_samples.size(), std::size_t{kSamples});
  EXPECT_LE(shared_datagrams, std::size_t{kSamples});
}

TEST(DataPath, MatchingAMatchedPairAgainDeliversNothingTwice) {
  TwoParticipants p;
  UserWriterConfig keeps_history;
  keeps_history.topic_name = "Chatter";
  keeps_history.type_name = "Text";
  keeps_history.qos.durability = DurabilityKind::TransientLocal;
  const EntityId writer = p.publisher->register_user_writer(keeps_history).value();
  const LocalReader reader = register_reader(*p.subscriber, "Chatter");
  ASSERT_TRUE(eventually([&] {
    return p.publisher->user_writer_matched_count(writer) == 1 && reader_has_writers(*p.subscriber, reader.id);
  }));
  for (const char* text : {"one", "two", "six"}) {
    ASSERT_TRUE(p.publisher->write_user_sample(writer, Bytes(text, text + 3)).has_value());
  }
  EXPECT_EQ(take_expecting(reader.samples, 3), (Strings{"one", "two", "six"}));

  // What every SEDP delivery does on both sides.
  Probe::match_local_writer(*p.publisher, writer);
  Probe::match_local_reader(*p.subscriber, reader.id);
  ASSERT_TRUE(p.publisher->write_user_sample(writer, Bytes{'t', 'e', 'n'}).has_value());
  EXPECT_EQ(take_expecting(reader.samples, 1), Strings{"ten"});
}

// A reader whose consumer does not take fills its channel to the bound and
// stops accepting; the writer keeps what was not acknowledged, and once the
// consumer takes, the reader asks for it and gets all of it, in order, once.
TEST(DataPath, AReaderThatDoesNotTakeHoldsItsChannelAtTheBoundAndThenReceivesEverything) {
  RuntimeConfig small_channel = frequent_beacons();
  small_channel.reader_channel_max_samples = 8;
  TwoParticipants p{start_runtime(kLocalPrefix, frequent_beacons()), start_runtime(kOtherPrefix, small_channel)};
  const EntityId writer = register_writer(*p.publisher, "Chatter");
  const LocalReader reader = register_reader(*p.subscriber, "Chatter");
  ASSERT_TRUE(eventually([&] {
    return p.publisher->user_writer_matched_count(writer) == 1 && reader_has_writers(*p.subscriber, reader.id);
  }));
  // Within the writer's history of 32, so that nothing is given up.
  Strings written;
  for (int i = 0; i < 32; ++i) {
    written.push_back("s" + std::to_string(i));
    ASSERT_TRUE(p.publisher->write_user_sample(writer, Bytes(written.back().begin(), written.back().end())));
  }
  ASSERT_TRUE(eventually([&] {
    const auto status = p.subscriber->user_reader_status(reader.id);
    return status && !status->accepting;
  })) << "the reader kept accepting";
  EXPECT_EQ(reader.samples.load().items, 8u);

  // Taking as the C interface does: a take that makes room resumes the reader.
  Strings received;
  eventually([&] {
    while (auto sample = reader.samples.try_recv()) {
      const auto& payload = std::get<UserSample::Data>(sample->value).payload;
      received.emplace_back(payload.begin(), payload.end());
      if (reader.samples.take_resume_due()) p.subscriber->resume_user_reader(reader.id);
    }
    return received.size() >= written.size();
  });
  std::this_thread::sleep_for(200ms);
  for (auto& payload : taken(reader.samples)) received.push_back(payload);
  EXPECT_EQ(received, written);
}

TEST(DataPath, IncompatibleQosIsCountedOnBothSidesAndNotMatched) {
  namespace ti = trellic_types::type_identifier;
  struct Case {
    const char* name;
    UserWriterConfig writer;
    UserReaderConfig reader;
    std::uint32_t policy;
  };
  const ti::TypeIdentifier int32 = ti::Primitive{ti::PrimitiveKind::Int32};
  const ti::TypeIdentifier int16 = ti::Primitive{ti::PrimitiveKind::Int16};
  // Each side's type travels in its discovery data.
  const Case cases[] = {
      {"the reader wants history", {},
       {.qos = {.durability = DurabilityKind::TransientLocal, .reliability = {ReliabilityKind::Reliable}}}, 2},
      {"the reader's type is narrower", {.type_identifier = int32}, {.type_identifier = int16}, 23},
      {"a best-effort writer, a reliable reader", {.qos = default_qos(false)}, {.qos = default_qos(true)}, 11},
      {"no common representation",
       {.data_representations = std::vector<std::int16_t>{2}},
       {.data_representations = std::vector<std::int16_t>{0}},
       25},
  };
  for (const Case& c : cases) {
    TwoParticipants p;
    UserWriterConfig writer_config = c.writer;
    writer_config.topic_name = "Chatter";
    writer_config.type_name = "Text";
    const EntityId writer = p.publisher->register_user_writer(writer_config).value();
    const LocalReader reader = register_reader(*p.subscriber, "Chatter", c.reader);
    auto counted = [&](const auto& endpoint_status) {
      if (!endpoint_status) return false;
      const IncompatibleQosStatus& status = endpoint_status->incompatible_qos;
      return status.total_count > 0 && status.last_policy_id == c.policy && status.policies.size() == 1 &&
             status.policies.front().policy_id == c.policy;
    };
    EXPECT_TRUE(eventually([&] {
      return counted(p.publisher->user_writer_status(writer)) && counted(p.subscriber->user_reader_status(reader.id));
    })) << c.name;
    EXPECT_EQ(p.publisher->user_writer_matched_count(writer), 0u) << c.name;
    EXPECT_FALSE(reader_has_writers(*p.subscriber, reader.id)) << c.name;
  }
}


// Writer and reader families between two participants: every sample of a
// writer reaches a reader family once and in order, whatever the keyness and
// reliability on either side, through members grown for it.
TEST(DataPath, FamiliesMatchKeyedAndKeylessReliableAndBestEffortAndDeliverEachSampleOnce) {
  struct Case {
    const char* name;
    bool writer_keyed;
    bool writer_reliable;
    bool reader_reliable;
    bool takes_best_effort;
    bool delivered;
  };
  const Case cases[] = {
      {"keyed reliable writer", true, true, true, true, true},
      {"keyless reliable writer", false, true, true, true, true},
      {"keyless best-effort writer, taken", false, false, true, true, true},
      {"keyed best-effort writer, best-effort reader", true, false, false, false, true},
      {"best-effort writer, a reliable reader only", true, false, true, false, false},
  };
  for (const Case& c : cases) {
    TwoParticipants p;
    UserWriterConfig writer_config;
    writer_config.topic_name = "Chatter";
    writer_config.type_name = "Text";
    writer_config.keyed = c.writer_keyed;
    writer_config.qos = default_qos(c.writer_reliable);
    const EntityId writer = p.publisher->register_writer_family(writer_config).value();
    // A reliable writer of the other keyness beside it, on the same topic:
    // the reader family grows a member for each and takes each sample once.
    UserWriterConfig other_config = writer_config;
    other_config.keyed = !c.writer_keyed;
    other_config.qos = default_qos(true);
    const EntityId other = p.publisher->register_writer_family(other_config).value();
    UserReaderConfig reader_config;
    reader_config.topic_name = "Chatter";
    reader_config.type_name = "Text";
    reader_config.qos = default_qos(c.reader_reliable);
    auto [reader, samples] = p.subscriber->register_reader_family(reader_config, c.takes_best_effort).value();
    ASSERT_TRUE(eventually([&] {
      return p.publisher->family_acknowledged_count(other) == 1 &&
             p.publisher->family_acknowledged_count(writer) == (c.delivered ? 1u : 0u);
    })) << c.name << ": " << p.publisher->family_acknowledged_count(other) << " and "
        << p.publisher->family_acknowledged_count(writer);
    Strings written;
    for (int i = 0; i < 20; ++i) {
      const std::string text = "s" + std::to_string(i);
      ASSERT_TRUE(p.publisher->write_family_sample(writer, Bytes(text.begin(), text.end())).has_value());
      if (c.delivered) written.push_back(text);
    }
    ASSERT_TRUE(p.publisher->write_family_sample(other, Bytes{'o'}).has_value());
    // Order holds per writer; the other writer's sample may come in between.
    Strings taken = take_expecting(samples, written.size() + 1);
    const auto from_other = std::ranges::remove(taken, std::string("o"));
    EXPECT_EQ(from_other.size(), 1u) << c.name;
    taken.erase(from_other.begin(), from_other.end());
    EXPECT_EQ(taken, written) << c.name;
    if (!c.delivered) {
      EXPECT_EQ(p.subscriber->user_reader_status(reader)->incompatible_qos.last_policy_id, 11u) << c.name;
    }
  }
}

// Whether the protocol reader can be configured best effort.
template <typename Config>
constexpr bool kReadersCanBeBestEffort = requires(Config config) { config.reliable; };

// A recording reader takes a best-effort writer's samples through a
// best-effort member, which delivers what arrives without waiting for the
// samples that were lost.
TEST(UserDispatch, ABestEffortMemberDeliversWhatArrivesAndWaitsForNoRepair) {
  if constexpr (!kReadersCanBeBestEffort<trellic_rtps::reliable_reader::ReliableReaderConfig>) {
    GTEST_SKIP() << "the protocol reader has no best-effort mode yet";
  }
  auto runtime = start_runtime(kLocalPrefix);
  FakePeer peer;
  peer.introduce_to(*runtime);
  peer.publish_to(*runtime, "Chatter", ReliabilityKind::BestEffort);
  UserReaderConfig config;
  config.topic_name = "Chatter";
  config.type_name = "Text";
  auto [first, samples] = runtime->register_reader_family(config, true).value();
  EXPECT_FALSE(reader_has_writers(*runtime, first)) << "a reliable reader matched a best-effort writer";
  // Sample 2 is lost on the way.
  for (const SequenceNumber sn : {1, 3, 4}) {
    runtime->dispatch_user_traffic(peer_datagram(data(kEntityIdUnknown, sn, cdr2("s" + std::to_string(sn)))));
  }
  EXPECT_EQ(taken(samples), (Strings{"s1", "s3", "s4"}));
}

sm::DataSubmessage subscription_announcement(SequenceNumber sn, const std::string& topic, std::uint8_t key) {
  SubscriptionBuiltinTopicData subscription;
  subscription.endpoint_guid = {kPeerPrefix, {{0, 0, key}, EntityKind::UserReaderWithKey}};
  subscription.participant_guid = {kPeerPrefix, trellic_rtps::wire_types::kEntityIdParticipant};
  subscription.topic_name = topic;
  subscription.type_name = "Text";
  subscription.qos.durability = DurabilityKind::TransientLocal;  // asks for more than a volatile writer offers
  return announcement(ids::kSedpSubscriptionsReader, ids::kSedpSubscriptionsWriter, sn,
                      subscription.to_pl_cdr_le().value());
}

TEST(MetatrafficDispatch, OneDatagramIntroducesAPeerAndMatchingRunsOnlyForTheTopicsItAnnounced) {
  auto runtime = start_runtime(kLocalPrefix);
  FakePeer peer;
  const EntityId on_a = register_writer(*runtime, "A");
  const EntityId on_b = register_writer(*runtime, "B");
  auto incompatible = [&](const EntityId& writer) {
    return runtime->user_writer_status(writer)->incompatible_qos.total_count;
  };

  trellic_rtps::participant_data::ParticipantBuiltinTopicData participant;
  participant.guid = {kPeerPrefix, trellic_rtps::wire_types::kEntityIdParticipant};
  participant.default_unicast_locator = peer.locator();
  participant.metatraffic_unicast_locator = peer.locator();
  participant.builtin_endpoint_set = 0x3C3F;
  Outbox outbox;
  // The announcement of the participant and the first of its subscriptions,
  // in one datagram: SEDP knows the participant's writer by the time its
  // DATA is read.
  Probe::dispatch_datagram(*runtime, Traffic::Metatraffic, peer_datagram(announcement(ids::kSpdpReader, ids::kSpdpWriter, 1,
                                               participant.to_pl_cdr_le().value()),
                                  subscription_announcement(1, "A", 0x61)), outbox);
  EXPECT_EQ(runtime->discovered_participants().size(), 1u);
  EXPECT_EQ(incompatible(on_a), 1);
  EXPECT_EQ(incompatible(on_b), 0);

  // A subscription on another topic leaves the writer of A alone; the
  // repeated one on A matches it again without counting the pair twice, and
  // another reader on A counts.
  Probe::dispatch_datagram(*runtime, Traffic::Metatraffic, peer_datagram(subscription_announcement(2, "C", 0x63)), outbox);
  EXPECT_EQ(incompatible(on_a), 1);
  Probe::dispatch_datagram(*runtime, Traffic::Metatraffic, peer_datagram(subscription_announcement(3, "A", 0x61)), outbox);
  EXPECT_EQ(incompatible(on_a), 1);
  Probe::dispatch_datagram(*runtime, Traffic::Metatraffic, peer_datagram(subscription_announcement(4, "A", 0x62)), outbox);
  EXPECT_EQ(incompatible(on_a), 2);
  EXPECT_EQ(incompatible(on_b), 0);
  EXPECT_TRUE(outbox.empty()) << "metatraffic is answered by the tick only";
}

using namespace trellic_discovery::type_lookup::testing;
using trellic_discovery::type_lookup::client::TypeLookupReply;
using trellic_types::type_lookup::GetTypesReply;

// The TypeLookup service of a runtime whose registry holds type a, which
// refers to type b.
struct TypeLookupSetup {
  TypeLookupSetup() {
    Probe::with_type_lookup_server(*answering, [&](TypeLookupServer& server) {
      server.registry.minimal[a] = struct_of({minimal_id(b)});
      server.registry.minimal[b] = struct_of({ti::TypeIdentifier{ti::Primitive{ti::PrimitiveKind::Int32}}});
    });
  }

  Locator user_locator() const {
    return Locator::udp_v4({127, 0, 0, 1}, answering->bound_locators().user_unicast.port);
  }

  // What the server's registry holds for a hash.
  trellic_types::type_object::TypeObject registered(const ti::EquivalenceHash& hash) const {
    return Probe::with_type_lookup_server(
               *answering,
               [&](TypeLookupServer& server) { return trellic_types::type_object::TypeObject{server.registry.minimal.at(hash)}; })
        .value();
  }

  std::shared_ptr<DcpsRuntime> answering = start_runtime(kLocalPrefix);
  const ti::EquivalenceHash a = numbered_hash(1);
  const ti::EquivalenceHash b = numbered_hash(2);
};

TEST(TypeLookup, AGetTypesRequestFromAnotherRuntimeIsAnsweredToItsClient) {
  TypeLookupSetup setup;
  auto asking = start_runtime(kOtherPrefix);
  auto reply = std::make_shared<std::optional<TypeLookupReply>>();
  Probe::with_type_lookup_client(*asking, [&](TypeLookupClient& client) {
    client.request_queue.push_back(7);
    client.pending.emplace(7, [reply](TypeLookupReply answered) { *reply = std::move(answered); });
  });
  // From the asking runtime's user socket, so that the answer comes back to
  // its receive thread and client.
  const auto request = peer_datagram(data_with_payload(request_payload({minimal_id(setup.a)}), 7));
  ASSERT_TRUE(Probe::send_from_user_socket(*asking, setup.user_locator(), request));

  ASSERT_TRUE(eventually([&] {
    return Probe::with_type_lookup_client(*asking, [](const TypeLookupClient& client) { return client.pending.empty(); })
        .value_or(false);
  }))
      << "no reply reached the client";
  ASSERT_TRUE(reply->has_value());
  const auto* types = std::get_if<GetTypesReply>(&**reply);
  ASSERT_NE(types, nullptr);
  ASSERT_EQ(types->types.size(), 1u);
  EXPECT_EQ(types->types[0], setup.registered(setup.a));
}

// The replies a peer received, by the writer sequence number of their DATA.
std::map<SequenceNumber, Bytes> type_lookup_replies(const FakePeer& peer) {
  std::map<SequenceNumber, Bytes> replies;
  for (const auto& submessage : peer.received()) {
    const auto* data = std::get_if<sm::DataSubmessage>(&submessage);
    if (data == nullptr || data->reader_id != ids::kTypeLookupReplyReader) continue;
    EXPECT_EQ(data->writer_id, ids::kTypeLookupReplyWriter);
    const auto payload = data->payload.span();
    replies[data->writer_sn] = Bytes(payload.begin(), payload.end());
  }
  return replies;
}

TEST(TypeLookup, AMalformedRequestIsDroppedAloneAndTheRestOfItsDatagramIsHandled) {
  TypeLookupSetup setup;
  DcpsRuntime& runtime = *setup.answering;
  FakePeer peer;
  peer.introduce_to(runtime);
  peer.publish_to(runtime, "Chatter");
  const LocalReader reader = register_reader(runtime, "Chatter");
  (void)peer.received();  // the greeting acknowledgements of the match

  // A malformed request, a dependency request (empty continuation point) and
  // a sample for the local reader, in one datagram.
  peer.send_to(setup.user_locator(),
               peer_datagram(data_with_payload(Bytes{0x00, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 9),
                             data_with_payload(request_payload({minimal_id(setup.a)}, Bytes{}), 8),
                             data(reader.id, 1, cdr2("after"))));

  const auto replies = type_lookup_replies(peer);
  ASSERT_EQ(replies.size(), 1u) << "only the well-formed request is answered";
  ASSERT_TRUE(replies.contains(8));
  // b, the one dependency of a, with the size of its object.
  const trellic_types::type_object::TypeObject object_of_b = setup.registered(setup.b);
  const trellic_types::type_lookup::GetTypeDependenciesReply expected{
      {{minimal_id(setup.b), static_cast<std::uint32_t>(object_of_b.to_bytes_le().value().size())}}, {}};
  trellic_cdr::buffer::BufferWriter encoded(true);
  ASSERT_TRUE(expected.encode_into(encoded).has_value());
  Bytes expected_payload{0x00, 0x01, 0x00, 0x00};
  for (std::uint8_t octet : encoded.take_bytes()) expected_payload.push_back(octet);
  EXPECT_EQ(replies.at(8), expected_payload);
  EXPECT_EQ(take_expecting(reader.samples, 1), Strings{"after"});
}

// The payloads queued in one of the sinks' queues.
std::vector<Bytes> queued(trellic_dcps::builtin_subscriber::SampleQueue& queue) {
  std::vector<Bytes> payloads;
  auto held = queue.lock();
  if (!held) return payloads;
  for (const auto& sample : (*held)->samples()) {
    if (const auto* data = std::get_if<UserSample::Data>(&sample.value)) payloads.push_back(data->payload);
  }
  return payloads;
}

bool starts_with_prefix(const Bytes& payload, std::size_t offset, const GuidPrefix& prefix) {
  return payload.size() >= offset + 12 && std::equal(prefix.bytes.begin(), prefix.bytes.end(), payload.begin() + offset);
}

// The topic name of a publication or subscription sample (after its two keys)
// or of a topic sample (after its key).
std::string name_at(const Bytes& payload, std::size_t offset) {
  if (payload.size() < offset + 4) return {};
  const std::uint32_t length = payload[offset] | payload[offset + 1] << 8 | payload[offset + 2] << 16 |
                               static_cast<std::uint32_t>(payload[offset + 3]) << 24;
  if (payload.size() < offset + 4 + length) return {};
  return std::string(payload.begin() + offset + 4, payload.begin() + offset + 4 + length);
}

template <typename Predicate>
bool any_of(const std::vector<Bytes>& payloads, Predicate predicate) {
  return std::any_of(payloads.begin(), payloads.end(), predicate);
}

TEST(BuiltinSinks, ReceiveTheParticipantEndpointsAndTopicsAnotherRuntimeAnnounces) {
  auto observing = start_runtime(kLocalPrefix, frequent_beacons());
  const trellic_dcps::builtin_subscriber::BuiltinSinks sinks;
  observing->install_builtin_sinks(sinks);
  auto announcing = start_runtime(kOtherPrefix, frequent_beacons());
  register_writer(*announcing, "Chatter");
  register_reader(*announcing, "Replies");

  auto from_other_on = [&](trellic_dcps::builtin_subscriber::SampleQueue& queue, const std::string& topic) {
    return any_of(queued(queue), [&](const Bytes& sample) {
      return starts_with_prefix(sample, 0, kOtherPrefix) && starts_with_prefix(sample, 16, kOtherPrefix) &&
             name_at(sample, 32) == topic;
    });
  };
  EXPECT_TRUE(eventually([&] {
    return any_of(queued(sinks.participants()),
                  [](const Bytes& sample) { return starts_with_prefix(sample, 0, kOtherPrefix); });
  })) << "no participant sample";
  EXPECT_TRUE(eventually([&] { return from_other_on(sinks.publications(), "Chatter"); })) << "no publication sample";
  EXPECT_TRUE(eventually([&] { return from_other_on(sinks.subscriptions(), "Replies"); }))
      << "no subscription sample";
  const auto topics = queued(sinks.topics());
  for (const char* topic : {"Chatter", "Replies"}) {
    EXPECT_TRUE(any_of(topics, [&](const Bytes& sample) { return name_at(sample, 16) == topic; })) << topic;
  }
  EXPECT_FALSE(any_of(queued(sinks.participants()),
                      [](const Bytes& sample) { return starts_with_prefix(sample, 0, kLocalPrefix); }))
      << "its own beacons are no discovery";
}

TEST(BuiltinSinks, AnIgnoredParticipantsSamplesAreNotDelivered) {
  const GuidPrefix kThirdPrefix{{0xD0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
  auto observing = start_runtime(kLocalPrefix, frequent_beacons());
  const trellic_dcps::builtin_subscriber::BuiltinSinks sinks;
  trellic_dcps::participant::IgnoredHandles ignored;
  ignored.participants.insert(trellic_dcps::instance_handle::InstanceHandle::of_guid(
      {kOtherPrefix, trellic_rtps::wire_types::kEntityIdParticipant}));
  observing->install_ignore_filter(std::make_shared<const trellic_dcps::participant::IgnoreFilter>(ignored));
  observing->install_builtin_sinks(sinks);
  auto ignored_peer = start_runtime(kOtherPrefix, frequent_beacons());
  auto seen_peer = start_runtime(kThirdPrefix, frequent_beacons());
  register_writer(*ignored_peer, "Ignored");
  register_writer(*seen_peer, "Seen");

  // Both peers' publications reached discovery; only the seen one's reached
  // the sinks.
  ASSERT_TRUE(eventually([&] {
    return any_of(queued(sinks.publications()), [&](const Bytes& s) { return starts_with_prefix(s, 0, kThirdPrefix); });
  }));
  ASSERT_TRUE(eventually([&] {
    const auto publications = observing->discovered_publications();
    return std::any_of(publications.begin(), publications.end(),
                       [](const auto& publication) { return publication.topic_name == "Ignored"; });
  }));
  EXPECT_TRUE(eventually([&] {
    return any_of(queued(sinks.participants()),
                  [&](const Bytes& sample) { return starts_with_prefix(sample, 0, kThirdPrefix); });
  })) << "no participant sample of the seen peer";
  EXPECT_TRUE(eventually([&] {
    return any_of(queued(sinks.topics()), [](const Bytes& sample) { return name_at(sample, 16) == "Seen"; });
  })) << "no topic sample of the seen peer";
  // Whatever the ignored peer's announcements would have queued came with
  // them; a moment more catches a late one.
  std::this_thread::sleep_for(300ms);
  auto from_ignored = [&](const Bytes& sample) { return starts_with_prefix(sample, 0, kOtherPrefix); };
  EXPECT_FALSE(any_of(queued(sinks.participants()), from_ignored));
  EXPECT_FALSE(any_of(queued(sinks.publications()), from_ignored));
  EXPECT_FALSE(any_of(queued(sinks.topics()), [](const Bytes& sample) { return name_at(sample, 16) == "Ignored"; }));
}

TEST(SecurityStack, LearnsOfAPeerTakesItsHeartbeatAndAnswersOnTheNextTick) {
  auto runtime = start_runtime(kLocalPrefix);
  const SecurityStackRef stack = runtime->install_security_stack();
  ASSERT_EQ(Probe::installed_security_stack(*runtime), stack);
  const Locator metatraffic = Locator::udp_v4({127, 0, 0, 1}, runtime->bound_locators().metatraffic_unicast.port);
  FakePeer peer;

  // The peer announces the stateless and volatile-secure endpoints (bits 22
  // to 25) at its socket, through the metatraffic receive thread.
  trellic_rtps::participant_data::ParticipantBuiltinTopicData participant;
  participant.guid = {kPeerPrefix, trellic_rtps::wire_types::kEntityIdParticipant};
  participant.default_unicast_locator = peer.locator();
  participant.metatraffic_unicast_locator = peer.locator();
  participant.builtin_endpoint_set = 0x3C3F | 0xFu << 22;
  peer.send_to(metatraffic,
               peer_datagram(announcement(ids::kSpdpReader, ids::kSpdpWriter, 1, participant.to_pl_cdr_le().value())));
  ASSERT_TRUE(eventually([&] {
    auto held = stack->lock();
    return held && (*held)->volatile_reader.reliable_reader().writers().size() == 1;
  })) << "the stack was not told of the peer";

  sm::HeartbeatSubmessage heartbeat;
  heartbeat.reader_id = kEntityIdUnknown;
  heartbeat.writer_id = ids::kVolatileSecureWriter;
  heartbeat.first_sn = 1;
  heartbeat.last_sn = 1;
  heartbeat.count = 1;
  peer.send_to(metatraffic, peer_datagram(heartbeat));

  bool acknowledged = false;
  for (int window = 0; window < 10 && !acknowledged; ++window) {
    for (const auto& submessage : peer.received()) {
      const auto* acknack = std::get_if<sm::AckNackSubmessage>(&submessage);
      if (acknack != nullptr && acknack->writer_id == ids::kVolatileSecureWriter) {
        EXPECT_EQ(acknack->reader_id, ids::kVolatileSecureReader);
        acknowledged = true;
      }
    }
  }
  EXPECT_TRUE(acknowledged) << "the volatile-secure reader's acknowledgement never left";
}

}  // namespace
