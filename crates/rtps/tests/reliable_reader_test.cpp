#include "trellic/rtps/endpoints/reliable_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "trellic/rtps/wire/datagram.hpp"

using namespace std::chrono_literals;
using trellic_rtps::SharedBytes;
using trellic_rtps::datagram::decode_datagram;
using trellic_rtps::datagram::UnknownSubmessage;
using trellic_rtps::history_cache::ChangeKind;
using trellic_rtps::history_cache::KeyHash;
using trellic_rtps::message_builder::OutboundDatagram;
using trellic_rtps::parameter_list::ParameterList;
using trellic_rtps::reliable_reader::DeliveredSample;
using trellic_rtps::reliable_reader::ReliableReader;
using trellic_rtps::reliable_reader::ReliableReaderConfig;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::submessages::AckNackSubmessage;
using trellic_rtps::submessages::DataFragSubmessage;
using trellic_rtps::submessages::DataSubmessage;
using trellic_rtps::submessages::FragmentNumberSet;
using trellic_rtps::submessages::GapSubmessage;
using trellic_rtps::submessages::HeartbeatSubmessage;
using trellic_rtps::submessages::NackFragSubmessage;
using trellic_rtps::submessages::SequenceNumberSet;
using trellic_rtps::wire_types::EntityId;
using trellic_rtps::wire_types::EntityKind;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::GuidPrefix;
using trellic_rtps::wire_types::Locator;
using trellic_rtps::wire_types::SequenceNumber;
using trellic_rtps::writer_proxy::WriterProxy;
using Sender = trellic_rtps::announced_sources::Sender;

namespace {

constexpr SequenceNumber kMax = std::numeric_limits<SequenceNumber>::max();
const GuidPrefix kWriterPrefix{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
const GuidPrefix kOtherPrefix{{3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}};
const EntityId kWriterId{{0, 0, 1}, EntityKind::UserWriterWithKey};
const Guid kReaderGuid{{{2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2}}, {{0, 0, 2}, EntityKind::UserReaderWithKey}};

WriterProxy writer_proxy(const GuidPrefix& prefix) {
  WriterProxy proxy;
  proxy.guid = {prefix, kWriterId};
  proxy.unicast_locators = {Locator::udp_v4({127, 0, 0, 1}, 7411)};
  return proxy;
}

// A reader of the one writer kWriterPrefix names.
ReliableReaderConfig reader_config() {
  ReliableReaderConfig config;
  config.guid = kReaderGuid;
  config.writer_proxies = {writer_proxy(kWriterPrefix)};
  return config;
}

ReliableReader make_reader(std::uint64_t reorder_capacity = 256, std::chrono::nanoseconds delay = 0ms) {
  ReliableReaderConfig config = reader_config();
  config.heartbeat_response_delay = delay;
  config.reorder_capacity = reorder_capacity;
  return ReliableReader(std::move(config));
}

// A reader whose writer is added once it runs, as when the writer's
// participant is learnt, asking it for a HEARTBEAT as preemptive says.
// The writer's participant announced vendor.
ReliableReader reader_meeting_its_writer(trellic_rtps::reliable_reader::PreemptiveAckNacks preemptive,
                                         trellic_rtps::wire_types::VendorId vendor = {}) {
  ReliableReaderConfig config = reader_config();
  config.writer_proxies.clear();
  config.preemptive_acknacks = preemptive;
  ReliableReader reader(std::move(config));
  WriterProxy proxy = writer_proxy(kWriterPrefix);
  proxy.vendor_id = vendor;
  reader.add_writer_proxy(std::move(proxy));
  return reader;
}

DataSubmessage data(SequenceNumber sn) {
  DataSubmessage d;
  d.writer_id = kWriterId;
  d.reader_id = kReaderGuid.entity_id;
  d.writer_sn = sn;
  d.payload = SharedBytes::copy_of(std::vector<std::uint8_t>{0, 7, 0, 0, static_cast<std::uint8_t>(sn)});
  return d;
}

HeartbeatSubmessage heartbeat(SequenceNumber first, SequenceNumber last, bool final_flag = true) {
  HeartbeatSubmessage h;
  h.writer_id = kWriterId;
  h.first_sn = first;
  h.last_sn = last;
  h.final_flag = final_flag;
  return h;
}

GapSubmessage gap(SequenceNumber start, SequenceNumber base, std::uint32_t num_bits = 0,
                  std::vector<std::uint32_t> bitmap = {}) {
  GapSubmessage g;
  g.writer_id = kWriterId;
  g.gap_start = start;
  g.gap_list = {base, num_bits, std::move(bitmap)};
  return g;
}

// One fragment of a 300-octet sample cut in 100-octet fragments.
DataFragSubmessage frag(SequenceNumber sn, std::uint32_t fragment) {
  DataFragSubmessage f;
  f.writer_id = kWriterId;
  f.writer_sn = sn;
  f.fragment_starting_num = fragment;
  f.fragments_in_submessage = 1;
  f.fragment_size = 100;
  f.sample_size = 300;
  f.fragment = SharedBytes(std::vector<std::uint8_t>(100, static_cast<std::uint8_t>(fragment)));
  return f;
}

using Input = std::variant<DataSubmessage, HeartbeatSubmessage, GapSubmessage, DataFragSubmessage>;

// The submessage as a datagram from the address from (none: not known) brings it.
std::vector<DeliveredSample> feed(ReliableReader& reader, const Input& input, RuntimeTime now = RuntimeTime(0ms),
                                  const GuidPrefix& source = kWriterPrefix,
                                  const std::optional<Locator>& from = std::nullopt) {
  const Sender sender{source, from};
  if (auto* d = std::get_if<DataSubmessage>(&input)) return reader.handle_data(sender, *d);
  if (auto* h = std::get_if<HeartbeatSubmessage>(&input)) return reader.handle_heartbeat(sender, *h, now);
  if (auto* g = std::get_if<GapSubmessage>(&input)) return reader.handle_gap(sender, *g);
  return reader.handle_data_frag(sender, std::get<DataFragSubmessage>(input), now);
}

std::vector<SequenceNumber> sns(const std::vector<DeliveredSample>& samples) {
  std::vector<SequenceNumber> out;
  for (const auto& s : samples) out.push_back(s.sn);
  return out;
}

// The submessage behind the INFO_DST of one reader datagram.
template <typename Submessage>
Submessage behind_info_dst(const OutboundDatagram& datagram) {
  auto parsed = decode_datagram(datagram.bytes).value();
  EXPECT_EQ(parsed.guid_prefix, kReaderGuid.prefix);
  EXPECT_EQ(parsed.submessages.size(), 2u);
  EXPECT_EQ(std::get<UnknownSubmessage>(parsed.submessages[0]), (UnknownSubmessage{0x0E, 0x01}));
  return std::get<Submessage>(parsed.submessages[1]);
}

}  // namespace

TEST(ReliableReader, ReleasesInOrderAndSkipsWhatTheWriterGaveUp) {
  struct Step {
    Input input;
    std::vector<SequenceNumber> released;
  };
  struct Case {
    const char* name;
    std::uint64_t reorder_capacity;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"reordered data", 256, {{data(1), {1}}, {data(3), {}}, {data(2), {2, 3}}}},
      {"duplicates and old data", 256, {{data(1), {1}}, {data(1), {}}, {frag(1, 1), {}}, {data(2), {2}}}},
      {"heartbeat raises the first available", 256, {{data(2), {}}, {heartbeat(2, 2), {2}}}},
      {"gap waits for the announced range", 256,
       {{gap(1, 3), {}}, {heartbeat(1, 2), {}}, {data(3), {3}}}},
      {"gap bitmap", 256,
       {{heartbeat(1, 6), {}}, {data(1), {1}}, {gap(2, 2, 3, {0xA0000000}), {}}, {data(3), {3}},
        {data(5), {5}}}},
      // A refused sample stays missing instead of being skipped as received.
      {"full reorder cache leaves the refused sample missing", 2,
       {{data(2), {}}, {data(3), {}}, {data(4), {}}, {heartbeat(2, 4), {2, 3}}, {data(4), {4}}}},
      // The sample next in line is released even when the cache is full.
      {"next in line passes a full cache", 2,
       {{heartbeat(1, 4), {}}, {data(3), {}}, {data(4), {}}, {data(2), {}}, {data(1), {1}}, {data(2), {2, 3, 4}}}},
      {"zero reorder capacity still delivers in order", 0, {{data(2), {}}, {data(1), {1}}, {data(2), {2}}}},
      {"liveliness heartbeat changes nothing", 256,
       {{data(2), {}}, {[] { auto h = heartbeat(2, 9); h.liveliness_flag = true; return h; }(), {}},
        {heartbeat(1, 2), {}}, {data(1), {1, 2}}}},
      {"fragments complete a sample", 256,
       {{frag(1, 2), {}}, {frag(1, 1), {}}, {frag(1, 3), {1}}, {frag(1, 3), {}}}},
      {"gap drops a sample under assembly", 256,
       {{frag(2, 1), {}}, {gap(2, 3), {}}, {frag(2, 2), {}}, {heartbeat(1, 2), {}}, {data(1), {1}}}},
      // Bounded work at the ends of the 64-bit range.
      {"gap over nearly every number", 256,
       {{gap(1, kMax), {}}, {heartbeat(1, kMax), {}}, {data(kMax), {kMax}}, {data(kMax), {}}}},
      {"first available at the maximum", 256, {{heartbeat(kMax, kMax), {}}, {data(kMax), {kMax}}}},
      {"gap list at the top of the range", 256,
       {{gap(1, kMax - 1, 256, std::vector<std::uint32_t>(8, 0xFFFFFFFF)), {}}, {heartbeat(1, kMax), {}},
        {data(kMax), {}}}},
      {"negative and zero numbers are ignored", 256,
       {{data(0), {}}, {data(-5), {}}, {gap(std::numeric_limits<SequenceNumber>::min(), 1), {}},
        {heartbeat(-3, -1), {}}, {data(1), {1}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableReader reader = make_reader(c.reorder_capacity);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(sns(feed(reader, c.steps[i].input)), c.steps[i].released);
    }
  }
}

TEST(ReliableReader, DeliveredSamplesCarryPayloadKindAndKeyHash) {
  auto with_qos = [](std::vector<std::uint8_t> status, std::size_t key_length, bool key_flag) {
    DataSubmessage d = data(1);
    ParameterList qos;
    if (!status.empty()) qos.push(0x0071, status);
    if (key_length != 0) qos.push(0x0070, std::vector<std::uint8_t>(key_length, 0xAB));
    d.inline_qos = qos;
    d.key_flag = key_flag;
    return d;
  };
  struct Case {
    const char* name;
    DataSubmessage data;
    ChangeKind kind;
    bool has_key_hash;
  };
  const Case cases[] = {
      {"plain", data(1), ChangeKind::Alive, false},
      {"disposed and unregistered", with_qos({0, 0, 0, 3}, 16, true), ChangeKind::NotAliveDisposedUnregistered, true},
      {"disposed", with_qos({0, 0, 0, 1}, 0, true), ChangeKind::NotAliveDisposed, false},
      {"unregistered", with_qos({0, 0, 0, 2}, 0, true), ChangeKind::NotAliveUnregistered, false},
      {"status without key flag", with_qos({0, 0, 0, 3}, 16, false), ChangeKind::Alive, true},
      {"status of the wrong length", with_qos({0, 0, 3}, 0, true), ChangeKind::Alive, false},
      {"short key hash", with_qos({}, 12, true), ChangeKind::Alive, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableReader reader = make_reader();
    const auto released = reader.handle_data(kWriterPrefix, c.data);
    ASSERT_EQ(released.size(), 1u);
    EXPECT_TRUE(released[0].payload.shares_buffer_with(c.data.payload));
    EXPECT_EQ(released[0].writer_guid, (Guid{kWriterPrefix, kWriterId}));
    EXPECT_EQ(released[0].kind, c.kind);
    EXPECT_EQ(released[0].key_hash.has_value(), c.has_key_hash);
    KeyHash expected;
    expected.fill(0xAB);
    if (c.has_key_hash) {
      EXPECT_EQ(*released[0].key_hash, expected);
    }
  }
}

// A sender puts the sample's inline QoS into its first DATA_FRAG (flag bit 2
// the key flag); the completed sample carries what it says, in whatever
// order the fragments come.
TEST(ReliableReader, AFragmentedSampleTakesKindAndKeyHashFromTheFragmentWithInlineQos) {
  auto first_with_qos = [](std::vector<std::uint8_t> status, bool key_flag) {
    DataFragSubmessage f = frag(1, 1);
    ParameterList qos;
    qos.push(0x0070, std::vector<std::uint8_t>(16, 0xCD));
    qos.push(0x0071, std::move(status));
    f.inline_qos = qos;
    f.flag_bit_2 = key_flag;
    return f;
  };
  struct Case {
    const char* name;
    std::vector<DataFragSubmessage> fragments;
    ChangeKind kind;
    bool has_key_hash;
  };
  const Case cases[] = {
      {"no inline QoS", {frag(1, 1), frag(1, 2), frag(1, 3)}, ChangeKind::Alive, false},
      {"disposed, first fragment first", {first_with_qos({0, 0, 0, 1}, true), frag(1, 2), frag(1, 3)},
       ChangeKind::NotAliveDisposed, true},
      {"unregistered, first fragment last", {frag(1, 3), frag(1, 2), first_with_qos({0, 0, 0, 2}, true)},
       ChangeKind::NotAliveUnregistered, true},
      {"status without key flag", {first_with_qos({0, 0, 0, 3}, false), frag(1, 2), frag(1, 3)}, ChangeKind::Alive,
       true},
      {"a repaired copy says nothing new",
       {first_with_qos({0, 0, 0, 1}, true), first_with_qos({0, 0, 0, 0}, true), frag(1, 2), frag(1, 3)},
       ChangeKind::NotAliveDisposed, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableReader reader = make_reader();
    std::vector<DeliveredSample> released;
    for (const auto& f : c.fragments) {
      const auto more = feed(reader, f);
      released.insert(released.end(), more.begin(), more.end());
    }
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].payload.size(), 300u);
    EXPECT_EQ(released[0].kind, c.kind);
    ASSERT_EQ(released[0].key_hash.has_value(), c.has_key_hash);
    if (c.has_key_hash) {
      KeyHash expected;
      expected.fill(0xCD);
      EXPECT_EQ(*released[0].key_hash, expected);
    }
  }
}

TEST(ReliableReader, AcknowledgesWhatIsMissing) {
  struct Case {
    const char* name;
    std::vector<Input> inputs;
    std::optional<SequenceNumberSet> acknack;  // nothing: no acknowledgement owed
    bool final_flag;
  };
  std::vector<Input> two_to_299;
  for (SequenceNumber sn = 2; sn <= 299; ++sn) two_to_299.push_back(data(sn));
  two_to_299.push_back(heartbeat(1, 300));
  const Case cases[] = {
      {"nothing received", {heartbeat(1, 5)}, SequenceNumberSet{1, 5, {0xF8000000}}, false},
      {"everything received, final heartbeat",
       {data(1), data(2), data(3), data(4), data(5), heartbeat(1, 5)}, std::nullopt, false},
      {"everything received, heartbeat asks",
       {data(1), data(2), data(3), data(4), data(5), heartbeat(1, 5, false)}, SequenceNumberSet{6, 0, {}}, true},
      {"lists only the missing below base + 256", two_to_299, SequenceNumberSet{1, 1, {0x80000000}}, false},
      {"at most 256 bits", {heartbeat(1, 1000)}, SequenceNumberSet{1, 256, std::vector<std::uint32_t>(8, ~0u)},
       false},
      {"gaps count as accounted for", {gap(1, 3), heartbeat(1, 4)}, SequenceNumberSet{3, 2, {0xC0000000}}, false},
      {"announced range at the top", {heartbeat(kMax - 1, kMax)}, SequenceNumberSet{kMax - 1, 2, {0xC0000000}},
       false},
      {"fully accounted at the top", {gap(1, kMax), data(kMax), heartbeat(1, kMax, false)},
       SequenceNumberSet{kMax, 0, {}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableReader reader = make_reader();
    for (const auto& input : c.inputs) feed(reader, input);
    const auto out = reader.tick_outbound(RuntimeTime(0ms)).value();
    if (!c.acknack) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    const auto acknack = behind_info_dst<AckNackSubmessage>(out[0]);
    EXPECT_EQ(acknack.reader_sn_state, *c.acknack);
    EXPECT_EQ(acknack.final_flag, c.final_flag);
    EXPECT_EQ(acknack.reader_id, kReaderGuid.entity_id);
    EXPECT_EQ(acknack.writer_id, kWriterId);
    EXPECT_EQ(acknack.count, 1u);
    EXPECT_TRUE(reader.tick_outbound(RuntimeTime(0ms)).value().empty());  // answered once
  }
}

TEST(ReliableReader, DatagramLayoutBehindInfoDst) {
  ReliableReader reader = make_reader();
  feed(reader, heartbeat(1, 1));
  const auto out = reader.tick_outbound(RuntimeTime(0ms)).value();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(*out[0].targets, (std::vector<Locator>{Locator::udp_v4({127, 0, 0, 1}, 7411)}));
  const auto& b = out[0].bytes;
  ASSERT_EQ(b.size(), 40u + 28u);  // ACKNACK body: ids 8, set 12 + 4, count 4
  const std::vector<std::uint8_t> head(b.begin(), b.begin() + 8);
  EXPECT_EQ(head, (std::vector<std::uint8_t>{'R', 'T', 'P', 'S', 2, 5, 0x01, 0xF0}));
  EXPECT_TRUE(std::equal(kReaderGuid.prefix.bytes.begin(), kReaderGuid.prefix.bytes.end(), b.begin() + 8));
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 20, b.begin() + 24), (std::vector<std::uint8_t>{0x0E, 0x01, 12, 0}));
  EXPECT_TRUE(std::equal(kWriterPrefix.bytes.begin(), kWriterPrefix.bytes.end(), b.begin() + 24));
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 36, b.begin() + 40), (std::vector<std::uint8_t>{0x06, 0x01, 28, 0}));
}

TEST(ReliableReader, ResponseDelayIsNotPostponedByLaterHeartbeats) {
  ReliableReader reader = make_reader(256, 200ms);
  feed(reader, heartbeat(1, 3), RuntimeTime(1000ms));
  EXPECT_TRUE(reader.tick_outbound(RuntimeTime(1100ms)).value().empty());
  feed(reader, heartbeat(1, 4), RuntimeTime(1150ms));
  EXPECT_EQ(reader.tick_outbound(RuntimeTime(1200ms)).value().size(), 1u);
  EXPECT_TRUE(reader.tick_outbound(RuntimeTime(1300ms)).value().empty());
  // A clock reading before the mark counts as no time passed.
  feed(reader, heartbeat(1, 5), RuntimeTime(2000ms));
  EXPECT_TRUE(reader.tick_outbound(RuntimeTime(1000ms)).value().empty());
}

TEST(ReliableReader, FragmentRequestsPrecedeTheAcknowledgement) {
  ReliableReader reader = make_reader();
  feed(reader, frag(7, 1), RuntimeTime(5ms));
  feed(reader, frag(9, 3), RuntimeTime(6ms));
  const auto out = reader.tick_outbound(RuntimeTime(6ms)).value();
  ASSERT_EQ(out.size(), 3u);
  const auto first = behind_info_dst<NackFragSubmessage>(out[0]);
  EXPECT_EQ(first.writer_sn, 7);
  EXPECT_EQ(first.fragment_number_state, (FragmentNumberSet{2, 2, {0xC0000000}}));
  EXPECT_EQ(first.count, 1u);
  const auto second = behind_info_dst<NackFragSubmessage>(out[1]);
  EXPECT_EQ(second.writer_sn, 9);
  EXPECT_EQ(second.fragment_number_state, (FragmentNumberSet{1, 2, {0xC0000000}}));
  EXPECT_EQ(second.count, 2u);
  EXPECT_EQ(behind_info_dst<AckNackSubmessage>(out[2]).reader_sn_state, (SequenceNumberSet{1, 0, {}}));
}

TEST(ReliableReader, WritersAreToldApartByTheDatagramPrefix) {
  ReliableReaderConfig config;
  config.guid = kReaderGuid;
  config.writer_proxies = {writer_proxy(kWriterPrefix), writer_proxy(kOtherPrefix)};
  ReliableReader reader(std::move(config));
  const auto from_first = reader.handle_data(kWriterPrefix, data(1));
  const auto from_other = reader.handle_data(kOtherPrefix, data(1));
  ASSERT_EQ(from_first.size(), 1u);
  ASSERT_EQ(from_other.size(), 1u);
  EXPECT_EQ(from_first[0].writer_guid.prefix, kWriterPrefix);
  EXPECT_EQ(from_other[0].writer_guid.prefix, kOtherPrefix);
  const GuidPrefix stranger{{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}};
  EXPECT_TRUE(reader.handle_data(stranger, data(2)).empty());
  EXPECT_TRUE(reader.handle_heartbeat(stranger, heartbeat(1, 9), RuntimeTime(0ms)).empty());
  EXPECT_TRUE(reader.tick_outbound(RuntimeTime(0ms)).value().empty());
}

TEST(ReliableReader, AddingAWriterAgainRestartsItsDelivery) {
  ReliableReader reader = make_reader();
  EXPECT_TRUE(reader.tick_outbound(RuntimeTime(0ms)).value().empty());  // configured proxies owe nothing
  EXPECT_EQ(sns(reader.handle_data(kWriterPrefix, data(1))), (std::vector<SequenceNumber>{1}));
  reader.add_writer_proxy(writer_proxy(kOtherPrefix));
  reader.add_writer_proxy(writer_proxy(kWriterPrefix));
  ASSERT_EQ(reader.writers().size(), 2u);
  EXPECT_EQ(reader.writers()[0].proxy.guid.prefix, kWriterPrefix);
  EXPECT_EQ(sns(reader.handle_data(kWriterPrefix, data(1))), (std::vector<SequenceNumber>{1}));
  // Both added writers are greeted with an ACKNACK base 1, 0 bits, final clear.
  const auto out = reader.tick_outbound(RuntimeTime(0ms)).value();
  ASSERT_EQ(out.size(), 2u);
  for (const auto& datagram : out) {
    const auto acknack = behind_info_dst<AckNackSubmessage>(datagram);
    EXPECT_FALSE(acknack.final_flag);
  }
  EXPECT_EQ(behind_info_dst<AckNackSubmessage>(out[1]).reader_sn_state, (SequenceNumberSet{1, 0, {}}));
}

// A reader that sends preemptive ACKNACKs: an added writer is asked for a
// HEARTBEAT every 100 ms, three times at most, until it is heard from; after
// the first, in the form its vendor's writers answer (base 0 for vendor
// 1.15, the ordinary base 1 and up for the others).
TEST(ReliableReader, AWriterNotYetHeardFromIsAskedForAHeartbeatAFewTimes) {
  using trellic_rtps::reliable_reader::PreemptiveAckNacks;
  using trellic_rtps::wire_types::VendorId;
  const SequenceNumberSet nothing{0, 0, {}};
  const VendorId answers_nothing_form{0x01, 0x0F};
  const VendorId answers_ordinary_form{0x01, 0x10};
  struct Case {
    const char* name;
    PreemptiveAckNacks preemptive;
    VendorId vendor;
    std::optional<Input> heard;  // at 150 ms
    // What each tick at 0, 50, ..., 450 ms sends: the bitmap base of its ACKNACK, or -1 for nothing.
    std::vector<SequenceNumber> bases;
  };
  const Case cases[] = {
      {"silent writer", {3, 100ms}, answers_nothing_form, std::nullopt, {1, -1, 0, -1, 0, -1, -1, -1, -1, -1}},
      {"silent writer of another vendor", {3, 100ms}, answers_ordinary_form, std::nullopt,
       {1, -1, 1, -1, 1, -1, -1, -1, -1, -1}},
      {"silent writer, no vendor announced", {3, 100ms}, {}, std::nullopt, {1, -1, 1, -1, 1, -1, -1, -1, -1, -1}},
      {"writer heartbeats", {3, 100ms}, answers_nothing_form, heartbeat(1, 2), {1, -1, 0, 1, -1, -1, -1, -1, -1, -1}},
      {"writer sends data", {3, 100ms}, answers_nothing_form, data(1), {1, -1, 0, -1, -1, -1, -1, -1, -1, -1}},
      {"ordinary reader", {}, answers_nothing_form, std::nullopt, {1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableReader reader = reader_meeting_its_writer(c.preemptive, c.vendor);
    for (std::size_t i = 0; i < c.bases.size(); ++i) {
      SCOPED_TRACE(i);
      const RuntimeTime now(std::chrono::milliseconds(50 * i));
      if (i == 3 && c.heard) feed(reader, *c.heard, now);
      const auto out = reader.tick_outbound(now).value();
      if (c.bases[i] < 0) {
        EXPECT_TRUE(out.empty());
        continue;
      }
      ASSERT_EQ(out.size(), 1u);
      const auto acknack = behind_info_dst<AckNackSubmessage>(out[0]);
      EXPECT_EQ(acknack.reader_sn_state.bitmap_base, c.bases[i]);
      if (c.bases[i] == 0) {
        EXPECT_EQ(acknack.reader_sn_state, nothing);
      }
      EXPECT_FALSE(acknack.final_flag);
    }
  }
  // Adding the writer again (its participant was learnt again) starts the asking over.
  ReliableReaderConfig config = reader_config();
  config.preemptive_acknacks = {2, 100ms};
  ReliableReader reader(std::move(config));
  WriterProxy proxy = writer_proxy(kWriterPrefix);
  proxy.vendor_id = answers_nothing_form;
  reader.add_writer_proxy(proxy);
  EXPECT_EQ(reader.tick_outbound(RuntimeTime(0ms)).value().size(), 1u);
  EXPECT_EQ(reader.tick_outbound(RuntimeTime(100ms)).value().size(), 1u);
  EXPECT_TRUE(reader.tick_outbound(RuntimeTime(500ms)).value().empty());
  reader.add_writer_proxy(proxy);
  EXPECT_EQ(reader.tick_outbound(RuntimeTime(600ms)).value().size(), 1u);
  const auto again = reader.tick_outbound(RuntimeTime(700ms)).value();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(behind_info_dst<AckNackSubmessage>(again[0]).reader_sn_state, nothing);
}

// A writer with nothing to send (its participant has no such endpoints)
// announces 1..0: once with the final flag set, then with it clear, both
// periodically and in answer to every ACKNACK whose final flag is clear, as
// the third peer's SEDP writers do. A reader that answered with non-final
// ACKNACKs kept both sides busy for as long as they ran; its answers are
// final, so the exchange settles once the writer has been heard from.
TEST(ReliableReader, AnEmptyWriterThatAnswersEveryNonFinalAckNackIsAnsweredFinally) {
  struct Case {
    const char* name;
    trellic_rtps::reliable_reader::PreemptiveAckNacks preemptive;
    bool heard_before_greeting;  // the writer's first HEARTBEAT came before the reader's first tick
  };
  const Case cases[] = {
      {"preemptive reader, greeted first", {50, 100ms}, false},
      {"preemptive reader, heard first", {50, 100ms}, true},
      {"ordinary reader, greeted first", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableReader reader = reader_meeting_its_writer(c.preemptive);
    if (c.heard_before_greeting) feed(reader, heartbeat(1, 0, true));
    // The writer's side: every non-final ACKNACK is answered at once with a
    // non-final HEARTBEAT of 1..0; every 200 ms one comes unasked.
    std::size_t acknacks = 0;
    std::size_t after_contact = 0;
    std::size_t all_acknowledged_and_final = 0;  // of those after contact
    bool heard = c.heard_before_greeting;
    for (int round = 0; round < 400; ++round) {
      const RuntimeTime now(std::chrono::milliseconds(5 * round));
      if (round % 40 == 39) {
        feed(reader, heartbeat(1, 0, false), now);
        heard = true;
      }
      const auto datagrams = reader.tick_outbound(now).value();
      for (const auto& datagram : datagrams) {
        const auto acknack = behind_info_dst<AckNackSubmessage>(datagram);
        ++acknacks;
        if (heard) {
          ++after_contact;
          if (acknack.final_flag && acknack.reader_sn_state == SequenceNumberSet{1, 0, {}}) {
            ++all_acknowledged_and_final;
          }
        }
        if (!acknack.final_flag) {
          feed(reader, heartbeat(1, 0, false), now);
          heard = true;
        }
      }
    }
    // Over 2 s: the greeting, one answer to the HEARTBEAT it drew, and one
    // to each of the ten periodic ones.
    EXPECT_LE(acknacks, 12u);
    EXPECT_GE(after_contact, 10u);
    EXPECT_EQ(all_acknowledged_and_final, after_contact);
    // A final HEARTBEAT of 1..0 owes nothing.
    feed(reader, heartbeat(1, 0, true), RuntimeTime(5000ms));
    EXPECT_TRUE(reader.tick_outbound(RuntimeTime(5000ms)).value().empty());
  }
}

// A writer removed after 1..3 and added again under its GUID announces 1..6.
TEST(ReliableReader, AReturningWriterGoesOnFromWhereItLeft) {
  struct Case {
    const char* name;
    bool resumes;
    SequenceNumberSet acknack;            // answering the returning writer's HEARTBEAT
    std::vector<SequenceNumber> released;  // by data 1, 2, 4, 5 and 6 after it
  };
  const Case cases[] = {
      {"resuming reader", true, SequenceNumberSet{4, 3, {0xE0000000}}, {4, 5, 6}},
      {"restarting reader", false, SequenceNumberSet{1, 6, {0xFC000000}}, {1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableReaderConfig config = reader_config();
    config.counts_losses = true;
    config.resumes_returning_writers = c.resumes;
    ReliableReader reader(std::move(config));
    for (const SequenceNumber sn : {1, 2, 3}) feed(reader, data(sn));
    feed(reader, heartbeat(1, 3));
    reader.tick_outbound(RuntimeTime(0ms)).value();
    const std::uint64_t losses_before = trellic_rtps::metrics::reader_losses();
    reader.remove_writer_proxy({kWriterPrefix, kWriterId});
    reader.add_writer_proxy(writer_proxy(kWriterPrefix));
    feed(reader, heartbeat(1, 6), RuntimeTime(1000ms));
    const auto out = reader.tick_outbound(RuntimeTime(1000ms)).value();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(behind_info_dst<AckNackSubmessage>(out[0]).reader_sn_state, c.acknack);
    std::vector<SequenceNumber> released;
    for (const SequenceNumber sn : {1, 2, 4, 5, 6}) {
      for (const auto& sample : feed(reader, data(sn))) released.push_back(sample.sn);
    }
    EXPECT_EQ(released, c.released);
    EXPECT_EQ(trellic_rtps::metrics::reader_losses() - losses_before, 0u);
  }
}

// First met by a HEARTBEAT of 1..3 while 1..3 never came: the returning
// writer still owes them, and is asked for them.
TEST(ReliableReader, AWriterThatLeftWithItsPastUndeliveredStartsOver) {
  ReliableReaderConfig config = reader_config();
  config.counts_losses = true;
  config.resumes_returning_writers = true;
  ReliableReader reader(std::move(config));
  feed(reader, heartbeat(1, 3));
  reader.remove_writer_proxy({kWriterPrefix, kWriterId});
  reader.add_writer_proxy(writer_proxy(kWriterPrefix));
  feed(reader, heartbeat(1, 3), RuntimeTime(1000ms));
  const auto out = reader.tick_outbound(RuntimeTime(1000ms)).value();
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(behind_info_dst<AckNackSubmessage>(out[0]).reader_sn_state, (SequenceNumberSet{1, 3, {0xE0000000}}));
  EXPECT_EQ(sns(feed(reader, data(1))), (std::vector<SequenceNumber>{1}));
}

TEST(ReliableReader, OnlyTheLastRemovedWritersAreResumed) {
  using trellic_rtps::reliable_reader::kMaxDepartedWriters;
  ReliableReaderConfig config = reader_config();
  config.writer_proxies.clear();
  config.resumes_returning_writers = true;
  ReliableReader reader(std::move(config));
  auto prefix_of = [](std::size_t i) {
    GuidPrefix prefix = kWriterPrefix;
    prefix.bytes[0] = static_cast<std::uint8_t>(i);
    prefix.bytes[1] = static_cast<std::uint8_t>(i >> 8);
    return prefix;
  };
  for (std::size_t i = 0; i <= kMaxDepartedWriters; ++i) {
    reader.add_writer_proxy(writer_proxy(prefix_of(i)));
    feed(reader, data(1), RuntimeTime(0ms), prefix_of(i));
    reader.remove_writer_proxy({prefix_of(i), kWriterId});
  }
  // The oldest was forgotten and starts over; the newest goes on (its
  // HEARTBEAT shows the numbers it sent before).
  reader.add_writer_proxy(writer_proxy(prefix_of(0)));
  reader.add_writer_proxy(writer_proxy(prefix_of(kMaxDepartedWriters)));
  EXPECT_EQ(sns(feed(reader, data(1), RuntimeTime(0ms), prefix_of(0))), (std::vector<SequenceNumber>{1}));
  feed(reader, heartbeat(1, 1), RuntimeTime(0ms), prefix_of(kMaxDepartedWriters));
  EXPECT_TRUE(feed(reader, data(1), RuntimeTime(0ms), prefix_of(kMaxDepartedWriters)).empty());
  EXPECT_EQ(sns(feed(reader, data(2), RuntimeTime(0ms), prefix_of(kMaxDepartedWriters))),
            (std::vector<SequenceNumber>{2}));
}

TEST(ReliableReader, RefreshingAWriterKeepsItsDelivery) {
  ReliableReader reader = make_reader();
  const Guid writer{kWriterPrefix, kWriterId};
  EXPECT_EQ(sns(reader.handle_data(kWriterPrefix, data(1))), (std::vector<SequenceNumber>{1}));
  const Locator moved = Locator::udp_v4({127, 0, 0, 9}, 7500);
  EXPECT_TRUE(reader.has_writer(writer));
  EXPECT_TRUE(reader.refresh_writer_proxy(writer, {moved}, {}));
  EXPECT_FALSE(reader.has_writer({kOtherPrefix, kWriterId}));
  EXPECT_FALSE(reader.refresh_writer_proxy({kOtherPrefix, kWriterId}, {moved}, {}));
  EXPECT_EQ(reader.writers()[0].proxy.unicast_locators, std::vector<Locator>{moved});
  EXPECT_TRUE(reader.writers()[0].proxy.announced_sources.announced(moved));
  // Sample 1 is not delivered a second time; 2 follows.
  EXPECT_TRUE(reader.handle_data(kWriterPrefix, data(1)).empty());
  EXPECT_EQ(sns(reader.handle_data(kWriterPrefix, data(2))), (std::vector<SequenceNumber>{2}));
}

TEST(ReliableReaderDeathTest, RefusesAnAssemblerWithoutCapacity) {
  ReliableReaderConfig config;
  config.assembler_caps.max_pending_sns = 0;
  EXPECT_DEATH(ReliableReader{config},
               "assembler_caps.max_pending_sns must be > 0; use a Best-Effort reader or increase the cap to "
               "actually accept fragmented samples");
}

TEST(ReliableReader, FragmentFloodOverManySequenceNumbersStaysBounded) {
  ReliableReader reader = make_reader();
  DataFragSubmessage f = frag(1, 1);
  f.fragment_size = 1;
  f.sample_size = 1048576;
  f.fragment = SharedBytes(std::vector<std::uint8_t>{7});
  for (SequenceNumber sn = kMax - 3000; sn < kMax; ++sn) {
    f.writer_sn = sn;
    f.fragment_starting_num = static_cast<std::uint32_t>(sn % 1048576) + 1;
    EXPECT_TRUE(reader.handle_data_frag(kWriterPrefix, f, RuntimeTime(0ms)).empty());
  }
  const auto& assembler = reader.writers()[0].assembler;
  const auto pending = assembler.incomplete_sns();
  EXPECT_EQ(pending.size(), 64u);
  std::size_t held = 0;
  for (SequenceNumber sn : pending) held += assembler.buffer(sn)->allocated_bytes();
  EXPECT_LT(held, 64u * (16384u + 131072u));  // a page and at most the whole bitmap each
  // One tick asks for each pending sample once and stays within the bitmap limit.
  const auto out = reader.tick_outbound(RuntimeTime(0ms)).value();
  EXPECT_EQ(out.size(), 65u);
  EXPECT_LE(behind_info_dst<NackFragSubmessage>(out[0]).fragment_number_state.num_bits, 256u);
}

TEST(ReliableReader, BestEffortDeliversWhatArrivesWithoutWaiting) {
  struct Case {
    const char* name;
    bool reader_reliable;
    bool writer_reliable;
  };
  for (const Case c : {Case{"best-effort reader", false, true}, Case{"best-effort writer", true, false}}) {
    SCOPED_TRACE(c.name);
    ReliableReaderConfig config;
    config.guid = kReaderGuid;
    config.writer_proxies = {writer_proxy(kWriterPrefix)};
    config.writer_proxies[0].reliable = c.writer_reliable;
    config.reliable = c.reader_reliable;
    ReliableReader reader(std::move(config));
    std::vector<SequenceNumber> delivered;
    for (SequenceNumber sn = 1; sn <= 1000; ++sn) {
      if (sn == 500) continue;  // lost on the way
      if (sn % 100 == 0) {
        EXPECT_TRUE(feed(reader, heartbeat(1, sn, false)).empty());
      }
      for (SequenceNumber got : sns(feed(reader, data(sn)))) delivered.push_back(got);
    }
    std::vector<SequenceNumber> expected;
    for (SequenceNumber sn = 1; sn <= 1000; ++sn) {
      if (sn != 500) expected.push_back(sn);
    }
    EXPECT_EQ(delivered, expected);
    // Late or repeated samples are not delivered again or out of order.
    EXPECT_TRUE(feed(reader, data(500)).empty());
    EXPECT_TRUE(feed(reader, data(1000)).empty());
    // A sample missing a fragment is passed over by the next complete one.
    EXPECT_TRUE(feed(reader, frag(1001, 1)).empty());
    EXPECT_TRUE(feed(reader, frag(1002, 1)).empty());
    EXPECT_TRUE(feed(reader, frag(1002, 2)).empty());
    EXPECT_EQ(sns(feed(reader, frag(1002, 3))), (std::vector<SequenceNumber>{1002}));
    EXPECT_TRUE(reader.writers()[0].assembler.incomplete_sns().empty());
    // Gaps change nothing, and nothing is acknowledged or requested.
    EXPECT_TRUE(feed(reader, gap(1003, 1010)).empty());
    EXPECT_EQ(sns(feed(reader, data(1003))), (std::vector<SequenceNumber>{1003}));
    EXPECT_TRUE(reader.tick_outbound(RuntimeTime(10s)).value().empty());
  }
}

// A writer that never heartbeats never repairs (a best-effort writer matched
// by mistake): once the cache has stayed full for a while it is served as
// best effort, until its first HEARTBEAT.
TEST(ReliableReader, AWriterWithoutHeartbeatsIsNotWaitedForEndlessly) {
  ReliableReader reader = make_reader(2);
  EXPECT_TRUE(feed(reader, data(2)).empty());
  EXPECT_TRUE(feed(reader, data(3)).empty());
  EXPECT_TRUE(feed(reader, data(4)).empty());
  (void)reader.tick_outbound(RuntimeTime(1s));
  (void)reader.tick_outbound(RuntimeTime(5s));
  EXPECT_TRUE(feed(reader, data(5)).empty());  // still waited for
  (void)reader.tick_outbound(RuntimeTime(6s));
  EXPECT_EQ(sns(feed(reader, data(5))), (std::vector<SequenceNumber>{2, 3, 5}));
  EXPECT_EQ(sns(feed(reader, data(7))), (std::vector<SequenceNumber>{7}));
  EXPECT_TRUE(feed(reader, data(6)).empty());
  // Its first HEARTBEAT makes it waited for again.
  EXPECT_TRUE(feed(reader, heartbeat(1, 8), RuntimeTime(7s)).empty());
  EXPECT_TRUE(feed(reader, data(9)).empty());
  EXPECT_EQ(sns(feed(reader, data(8))), (std::vector<SequenceNumber>{8, 9}));
}

TEST(ReliableReader, PausedReaderDropsNewSamplesAndAsksForThemOnResuming) {
  ReliableReader reader = make_reader();
  EXPECT_TRUE(feed(reader, heartbeat(1, 3)).empty());
  (void)reader.tick_outbound(RuntimeTime(0ms)).value();
  EXPECT_EQ(sns(feed(reader, data(1))), (std::vector<SequenceNumber>{1}));
  EXPECT_TRUE(feed(reader, data(3)).empty());  // stored: waits for 2

  reader.set_accepting(false, RuntimeTime(1s));
  EXPECT_FALSE(reader.accepting());
  EXPECT_TRUE(feed(reader, data(2), RuntimeTime(1s)).empty());
  EXPECT_TRUE(feed(reader, frag(4, 1), RuntimeTime(1s)).empty());
  EXPECT_TRUE(reader.writers()[0].assembler.incomplete_sns().empty());
  // Acknowledges what it holds and asks for nothing.
  EXPECT_TRUE(feed(reader, heartbeat(1, 4, false), RuntimeTime(1s)).empty());
  auto paused = reader.tick_outbound(RuntimeTime(1s)).value();
  ASSERT_EQ(paused.size(), 1u);
  const auto quiet = behind_info_dst<AckNackSubmessage>(paused[0]);
  EXPECT_EQ(quiet.reader_sn_state, (SequenceNumberSet{2, 0, {}}));
  EXPECT_TRUE(quiet.final_flag);

  // Resuming makes the request due at once, whatever the response delay.
  reader.set_accepting(true, RuntimeTime(2s));
  auto resumed = reader.tick_outbound(RuntimeTime(2s)).value();
  ASSERT_EQ(resumed.size(), 1u);
  const auto request = behind_info_dst<AckNackSubmessage>(resumed[0]);
  EXPECT_EQ(request.reader_sn_state, (SequenceNumberSet{2, 3, {0xA0000000}}));
  EXPECT_FALSE(request.final_flag);
  EXPECT_EQ(sns(feed(reader, data(2), RuntimeTime(2s))), (std::vector<SequenceNumber>{2, 3}));
  EXPECT_EQ(sns(feed(reader, data(4), RuntimeTime(2s))), (std::vector<SequenceNumber>{4}));
}

// Samples stored behind a hole, the hole then filled (by the repair, a GAP
// or a HEARTBEAT), with room for two: two are released, the rest wait at
// the cursor and are not acknowledged, so that the writer keeps them; with
// no room at all (the reader not accepting) none is. More room releases the
// next ones in order, and the acknowledgement follows what was released.
TEST(ReliableReader, SamplesBeyondTheRoomWaitAtTheCursorUnacknowledged) {
  struct Case {
    const char* name;
    Input filler;
    bool accepting;
    std::vector<SequenceNumber> first_released;
  };
  const Case cases[] = {
      {"the repair, room for two", data(1), true, {1, 2}},
      {"a GAP, room for two", gap(1, 2), true, {2, 3}},
      {"a HEARTBEAT, room for two", heartbeat(2, 6), true, {2, 3}},
      {"a GAP, not accepting", gap(1, 2), false, {}},
      {"a HEARTBEAT, not accepting", heartbeat(2, 6), false, {}},
  };
  const auto acknowledged_below = [](ReliableReader& reader, RuntimeTime now) {
    reader.set_accepting(!reader.accepting(), now);  // makes the acknowledgement due
    reader.set_accepting(!reader.accepting(), now);
    auto due = reader.tick_outbound(now).value();
    EXPECT_EQ(due.size(), 1u);
    return due.empty() ? SequenceNumber{0} : behind_info_dst<AckNackSubmessage>(due.back()).reader_sn_state.bitmap_base;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableReader reader = make_reader();
    EXPECT_TRUE(feed(reader, heartbeat(1, 6)).empty());
    for (SequenceNumber sn = 2; sn <= 6; ++sn) EXPECT_TRUE(feed(reader, data(sn)).empty());
    reader.set_release_room(2, std::numeric_limits<std::uint64_t>::max());
    if (!c.accepting) reader.set_accepting(false, RuntimeTime(1s));
    EXPECT_EQ(sns(feed(reader, c.filler, RuntimeTime(1s))), c.first_released);
    const SequenceNumber next = c.first_released.empty() ? 2 : c.first_released.back() + 1;
    EXPECT_EQ(reader.writers()[0].delivered_up_to, next - 1);
    EXPECT_EQ(acknowledged_below(reader, RuntimeTime(1s)), next);

    reader.set_release_room(2, std::numeric_limits<std::uint64_t>::max());
    reader.set_accepting(true, RuntimeTime(2s));
    std::vector<DeliveredSample> released;
    reader.release_held(released);
    EXPECT_EQ(sns(released), (std::vector<SequenceNumber>{next, next + 1}));
    EXPECT_EQ(acknowledged_below(reader, RuntimeTime(2s)), next + 2);
    released.clear();
    reader.set_release_room(100, std::numeric_limits<std::uint64_t>::max());
    reader.release_held(released);
    std::vector<SequenceNumber> rest;
    for (SequenceNumber sn = next + 2; sn <= 6; ++sn) rest.push_back(sn);
    EXPECT_EQ(sns(released), rest);
    EXPECT_EQ(acknowledged_below(reader, RuntimeTime(2s)), 7);
  }
  // The octets bound: the sample that reaches it is the last released.
  ReliableReader reader = make_reader();
  for (SequenceNumber sn = 2; sn <= 6; ++sn) EXPECT_TRUE(feed(reader, data(sn)).empty());
  reader.set_release_room(100, 11);  // each sample holds 5 octets
  EXPECT_EQ(sns(feed(reader, data(1))), (std::vector<SequenceNumber>{1, 2, 3}));
}

TEST(ReliableReader, GapFloodAndLongStreamsLeaveBoundedSets) {
  ReliableReader reader = make_reader();
  // 10,000 GAPs whose bitmaps alternate, each 256 numbers further up: every
  // one would add 128 runs.
  for (SequenceNumber i = 0; i < 10000; ++i) {
    const SequenceNumber base = 2 + 256 * i;
    EXPECT_TRUE(feed(reader, gap(base, base, 256, std::vector<std::uint32_t>(8, 0xAAAAAAAA))).empty());
  }
  const auto& proxy = reader.writers()[0].proxy;
  EXPECT_LE(proxy.irrelevant.run_count(), trellic_rtps::writer_proxy::kMaxIrrelevantRuns);
  // The lowest marks stay in force: 2 and 4 are skipped, 3 and 5 delivered.
  EXPECT_TRUE(feed(reader, heartbeat(1, 6)).empty());
  EXPECT_EQ(sns(feed(reader, data(1))), (std::vector<SequenceNumber>{1}));
  EXPECT_EQ(sns(feed(reader, data(3))), (std::vector<SequenceNumber>{3}));
  EXPECT_EQ(sns(feed(reader, data(5))), (std::vector<SequenceNumber>{5}));
  EXPECT_EQ(reader.writers()[0].delivered_up_to, 6);

  // A long stream, reordered in pairs, leaves one received run behind the cursor.
  ReliableReader stream = make_reader();
  EXPECT_TRUE(feed(stream, heartbeat(1, 10000)).empty());
  for (SequenceNumber sn = 1; sn < 10000; sn += 2) {
    (void)feed(stream, data(sn + 1));
    (void)feed(stream, data(sn));
  }
  EXPECT_EQ(stream.writers()[0].delivered_up_to, 10000);
  EXPECT_EQ(stream.writers()[0].proxy.received.run_count(), 1u);
  EXPECT_EQ(stream.writers()[0].proxy.irrelevant.run_count(), 0u);
}

TEST(ReliableReader, ReorderCacheHoldsAtMostItsOctets) {
  ReliableReaderConfig config;
  config.guid = kReaderGuid;
  config.writer_proxies = {writer_proxy(kWriterPrefix)};
  config.reorder_bytes_max = 10;  // two of the 5-octet samples
  ReliableReader reader(std::move(config));
  EXPECT_TRUE(feed(reader, heartbeat(1, 4)).empty());
  EXPECT_TRUE(feed(reader, data(2)).empty());
  EXPECT_TRUE(feed(reader, data(3)).empty());
  EXPECT_TRUE(feed(reader, data(4)).empty());  // beyond the octets: stays missing
  EXPECT_EQ(reader.writers()[0].reorder_bytes, 10u);
  EXPECT_EQ(reader.writers()[0].proxy.missing_changes(10), (std::vector<SequenceNumber>{1, 4}));
  EXPECT_EQ(sns(feed(reader, data(1))), (std::vector<SequenceNumber>{1, 2, 3}));
  EXPECT_EQ(reader.writers()[0].reorder_bytes, 0u);
  EXPECT_EQ(sns(feed(reader, data(4))), (std::vector<SequenceNumber>{4}));
}

TEST(ReliableReader, AssemblersOfAllWritersShareOneByteBudget) {
  ReliableReaderConfig config;
  config.guid = kReaderGuid;
  config.writer_proxies = {writer_proxy(kWriterPrefix), writer_proxy(kOtherPrefix)};
  // One 300-octet sample (a single page) and its bitmap word.
  config.assembler_bytes_total = 300 + 8;
  ReliableReader reader(std::move(config));
  EXPECT_TRUE(feed(reader, frag(1, 1), RuntimeTime(0ms), kWriterPrefix).empty());
  EXPECT_TRUE(feed(reader, frag(1, 1), RuntimeTime(0ms), kOtherPrefix).empty());
  EXPECT_EQ(reader.writers()[1].assembler.last_drop(), trellic_rtps::fragment_assembler::DropReason::OverBudget);
  // The first writer completes its sample, which frees the room for the other.
  EXPECT_TRUE(feed(reader, frag(1, 2), RuntimeTime(0ms), kWriterPrefix).empty());
  EXPECT_EQ(sns(feed(reader, frag(1, 3), RuntimeTime(0ms), kWriterPrefix)), (std::vector<SequenceNumber>{1}));
  EXPECT_TRUE(feed(reader, frag(1, 1), RuntimeTime(0ms), kOtherPrefix).empty());
  EXPECT_EQ(reader.writers()[1].assembler.incomplete_sns(), (std::vector<SequenceNumber>{1}));
}

TEST(ReliableReader, AStalledSampleGivesWayToOneThatNeedsTheRoom) {
  // Writer A starts a sample at 0 ms; writer B, whose sample finds no room
  // while A's holds it, tries again at 1000 ms and 2000 ms.
  struct Case {
    const char* name;
    std::optional<DataFragSubmessage> from_a_at_900ms;
    bool b_stored_at_1000ms;
  };
  const Case cases[] = {
      {"A sends nothing more", std::nullopt, true},
      {"A sends a copy of what it sent", frag(1, 1), true},
      {"A sends a fragment it had not sent", frag(1, 2), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableReaderConfig config;
    config.guid = kReaderGuid;
    config.writer_proxies = {writer_proxy(kWriterPrefix), writer_proxy(kOtherPrefix)};
    config.assembler_bytes_total = 300 + 8;  // one 300-octet sample and its bitmap word
    config.counts_losses = true;
    ReliableReader reader(std::move(config));
    const std::uint64_t losses_before = trellic_rtps::metrics::reader_losses();
    const auto& a = reader.writers()[0].assembler;
    const auto& b = reader.writers()[1].assembler;
    const auto fragments_held = [](const trellic_rtps::fragment_assembler::FragmentAssembler& assembler) {
      const auto* buffer = assembler.buffer(1);
      return buffer == nullptr ? 0u : buffer->received_count();
    };
    feed(reader, frag(1, 1), RuntimeTime(0ms), kWriterPrefix);
    feed(reader, frag(1, 1), RuntimeTime(500ms), kOtherPrefix);
    EXPECT_EQ(fragments_held(b), 0u);  // A's sample is not stalled yet
    if (c.from_a_at_900ms) feed(reader, *c.from_a_at_900ms, RuntimeTime(900ms), kWriterPrefix);
    feed(reader, frag(1, 1), RuntimeTime(1000ms), kOtherPrefix);
    EXPECT_EQ(fragments_held(b), c.b_stored_at_1000ms ? 1u : 0u);
    EXPECT_EQ(a.has_incomplete(), !c.b_stored_at_1000ms);
    // A's sample that has stalled since 900 ms gives way a second later.
    feed(reader, frag(1, 1), RuntimeTime(2000ms), kOtherPrefix);
    EXPECT_FALSE(a.has_incomplete());
    EXPECT_EQ(fragments_held(b), 1u);
    EXPECT_EQ(sns(feed(reader, frag(1, 2), RuntimeTime(2001ms), kOtherPrefix)), std::vector<SequenceNumber>{});
    EXPECT_EQ(sns(feed(reader, frag(1, 3), RuntimeTime(2002ms), kOtherPrefix)), (std::vector<SequenceNumber>{1}));

    // Giving way loses nothing: A's sample is asked for again, whole, and taken.
    feed(reader, heartbeat(1, 1), RuntimeTime(2100ms), kWriterPrefix);
    const auto out = reader.tick_outbound(RuntimeTime(2100ms)).value();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(behind_info_dst<AckNackSubmessage>(out[0]).reader_sn_state, (SequenceNumberSet{1, 1, {0x80000000}}));
    for (const std::uint32_t fragment : {1u, 2u}) feed(reader, frag(1, fragment), RuntimeTime(2200ms), kWriterPrefix);
    EXPECT_EQ(sns(feed(reader, frag(1, 3), RuntimeTime(2200ms), kWriterPrefix)), (std::vector<SequenceNumber>{1}));
    EXPECT_EQ(trellic_rtps::metrics::reader_losses(), losses_before);
  }
}

namespace {

// A reader that counts its losses, with the given assembler caps.
ReliableReader counting_reader(trellic_rtps::fragment_assembler::AssemblerCaps caps = {}) {
  ReliableReaderConfig config = reader_config();
  config.assembler_caps = caps;
  config.counts_losses = true;
  return ReliableReader(std::move(config));
}

// How much a counter grows while body runs.
template <typename Body>
std::uint64_t growth_of(const trellic_rtps::metrics::Counter& counter, Body body) {
  const std::uint64_t before = counter.get();
  body();
  return counter.get() - before;
}

}  // namespace

TEST(ReliableReader, ASampleThatCanNeverBeTakenIsGivenUpOnceAndAcknowledged) {
  const auto& metrics = trellic_rtps::metrics::counters();
  struct Case {
    const char* name;
    trellic_rtps::fragment_assembler::AssemblerCaps caps;
    const trellic_rtps::metrics::Counter& reason;
  };
  const Case cases[] = {
      {"above the largest sample size", {.max_sample_bytes = 299}, *metrics.sample_too_large},
      // 300 octets and a bitmap word never fit into 300.
      {"beyond the reassembly budget", {.max_buffered_bytes = 300}, *metrics.reassembly_budget},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableReader reader = counting_reader(c.caps);
    EXPECT_EQ(sns(feed(reader, data(1))), (std::vector<SequenceNumber>{1}));
    const std::uint64_t counted = growth_of(c.reason, [&] {
      // Every fragment of it, the repairs included, is refused; it is counted once.
      for (const std::uint32_t fragment : {1u, 2u, 3u, 1u, 2u, 3u}) EXPECT_TRUE(feed(reader, frag(2, fragment)).empty());
    });
    EXPECT_EQ(counted, 1u);
    EXPECT_EQ(sns(feed(reader, heartbeat(1, 3))), std::vector<SequenceNumber>{});
    EXPECT_EQ(sns(feed(reader, data(3))), (std::vector<SequenceNumber>{3}));
    // The writer is told it may move on: SN 2 is acknowledged, nothing is requested.
    const auto out = reader.tick_outbound(RuntimeTime(0ms)).value();
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(behind_info_dst<AckNackSubmessage>(out[0]).reader_sn_state, (SequenceNumberSet{4, 0, {}}));
  }
  // Best effort nothing is acknowledged, yet the sample is counted once too.
  ReliableReaderConfig config = reader_config();
  config.reliable = false;
  config.counts_losses = true;
  config.assembler_caps.max_sample_bytes = 299;
  ReliableReader best_effort(std::move(config));
  EXPECT_EQ(growth_of(*metrics.sample_too_large,
                      [&] {
                        for (const std::uint32_t fragment : {2u, 1u, 3u}) feed(best_effort, frag(2, fragment));
                      }),
            1u);
}

TEST(ReliableReader, RepairRequestsArePacedWhileAcknowledgementsAreNot) {
  ReliableReader reader = make_reader();
  // A writer that heartbeats with every datagram while a sample is missing.
  feed(reader, heartbeat(1, 2, false), RuntimeTime(0ms));
  ASSERT_EQ(reader.tick_outbound(RuntimeTime(0ms)).value().size(), 1u);
  for (const auto at : {1ms, 10ms, 49ms}) {
    feed(reader, heartbeat(1, 2, false), RuntimeTime(at));
    EXPECT_TRUE(reader.tick_outbound(RuntimeTime(at)).value().empty()) << at.count();
  }
  // Still owed: the next tick past the interval asks again.
  const auto again = reader.tick_outbound(RuntimeTime(50ms)).value();
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(behind_info_dst<AckNackSubmessage>(again[0]).reader_sn_state, (SequenceNumberSet{1, 2, {0xC0000000}}));
  // Once nothing is missing the acknowledgement that lets the writer move on leaves at once.
  feed(reader, data(1), RuntimeTime(51ms));
  feed(reader, data(2), RuntimeTime(51ms));
  feed(reader, heartbeat(1, 2, false), RuntimeTime(52ms));
  EXPECT_EQ(reader.tick_outbound(RuntimeTime(52ms)).value().size(), 1u);
}

TEST(ReliableReader, OnceARequestIsAnsweredTheNextLeavesAtOnce) {
  ReliableReader reader = make_reader();
  feed(reader, heartbeat(1, 300), RuntimeTime(0ms));
  ASSERT_EQ(reader.tick_outbound(RuntimeTime(0ms)).value().size(), 1u);  // asks for 1..256
  for (SequenceNumber sn = 1; sn <= 255; ++sn) feed(reader, data(sn), RuntimeTime(1ms));
  feed(reader, heartbeat(1, 300), RuntimeTime(2ms));
  EXPECT_TRUE(reader.tick_outbound(RuntimeTime(2ms)).value().empty());  // 256 is on its way
  feed(reader, data(256), RuntimeTime(3ms));
  feed(reader, heartbeat(1, 300), RuntimeTime(3ms));
  const auto next = reader.tick_outbound(RuntimeTime(3ms)).value();
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(behind_info_dst<AckNackSubmessage>(next[0]).reader_sn_state.bitmap_base, 257);
  // Fragments alike: while one that was asked for is missing, nothing more is asked.
  ReliableReader assembling = make_reader();
  DataFragSubmessage first = frag(1, 1);
  first.sample_size = 500;
  feed(assembling, first, RuntimeTime(0ms));
  ASSERT_EQ(assembling.tick_outbound(RuntimeTime(0ms)).value().size(), 2u);  // fragments 2..5
  for (const std::uint32_t fragment : {2u, 3u, 4u}) {
    DataFragSubmessage more = frag(1, fragment);
    more.sample_size = 500;
    feed(assembling, more, RuntimeTime(1ms));
  }
  EXPECT_TRUE(assembling.tick_outbound(RuntimeTime(1ms)).value().empty());  // 5 is on its way
}

TEST(ReliableReader, ASampleUnderAssemblyIsAskedForByFragmentsOnly) {
  ReliableReader reader = make_reader();
  feed(reader, frag(1, 1), RuntimeTime(0ms));
  feed(reader, heartbeat(1, 1, false), RuntimeTime(0ms));
  const auto out = reader.tick_outbound(RuntimeTime(0ms)).value();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(behind_info_dst<NackFragSubmessage>(out[0]).fragment_number_state, (FragmentNumberSet{2, 2, {0xC0000000}}));
  // Not acknowledged, and not requested whole: the writer would resend every fragment.
  const auto acknack = behind_info_dst<AckNackSubmessage>(out[1]);
  EXPECT_EQ(acknack.reader_sn_state, (SequenceNumberSet{1, 0, {}}));
  EXPECT_FALSE(acknack.final_flag);
  // Each further fragment is no reason to ask again before the interval.
  feed(reader, frag(1, 2), RuntimeTime(5ms));
  feed(reader, heartbeat(1, 1, false), RuntimeTime(5ms));
  EXPECT_TRUE(reader.tick_outbound(RuntimeTime(5ms)).value().empty());
  EXPECT_EQ(reader.tick_outbound(RuntimeTime(50ms)).value().size(), 2u);
}

TEST(ReliableReader, SamplesSkippedWithoutHavingBeenReceivedAreCounted) {
  const auto& metrics = trellic_rtps::metrics::counters();
  struct Case {
    const char* name;
    std::vector<Input> inputs;
    std::uint64_t by_gap;
    std::uint64_t by_heartbeat;
  };
  const Case cases[] = {
      {"heartbeat past missing samples", {data(1), heartbeat(1, 3), heartbeat(4, 5)}, 0, 2},
      {"gap over missing samples", {data(1), gap(2, 4), heartbeat(4, 5)}, 2, 0},
      {"gap bitmap, the same numbers declared twice", {data(1), gap(3, 3, 3, {0xA0000000}), gap(3, 6)}, 3, 0},
      {"received samples waiting in the cache are no loss", {data(1), data(3), heartbeat(3, 3)}, 0, 1},
      // A late joiner never had what the writer wrote before it met it.
      {"what came before the first contact", {heartbeat(5, 10), gap(5, 8), data(11)}, 0, 0},
      {"the first sample seen starts the count", {data(7), gap(1, 7), heartbeat(7, 9), heartbeat(10, 10)}, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableReader reader = counting_reader();
    const std::uint64_t gap_before = metrics.skipped_by_gap->get();
    const std::uint64_t heartbeat_before = metrics.skipped_by_heartbeat->get();
    for (const auto& input : c.inputs) feed(reader, input);
    EXPECT_EQ(metrics.skipped_by_gap->get() - gap_before, c.by_gap);
    EXPECT_EQ(metrics.skipped_by_heartbeat->get() - heartbeat_before, c.by_heartbeat);
  }
  // Readers that do not count (the builtin ones) and best-effort ones add nothing.
  const std::uint64_t before = metrics.skipped_by_heartbeat->get() + metrics.skipped_by_gap->get();
  ReliableReader quiet = make_reader();
  for (const Input& input : {Input{data(1)}, Input{gap(2, 4)}, Input{heartbeat(6, 7)}}) feed(quiet, input);
  EXPECT_EQ(metrics.skipped_by_heartbeat->get() + metrics.skipped_by_gap->get(), before);
}

namespace {

// Where the writer's traffic comes from: its announced locator, its address
// with another port (a send socket of its own), or an address it never
// announced.
const Locator kAnnounced = Locator::udp_v4({127, 0, 0, 1}, 7411);
const Locator kOwnOtherPort = Locator::udp_v4({127, 0, 0, 1}, 40000);
const Locator kOtherAddress = Locator::udp_v4({127, 0, 0, 3}, 7411);

}  // namespace

TEST(ReliableReader, AFarSkipWaitsForThePatienceAndAStrangersNeverComes) {
  const SequenceNumber far = 1'000'000'000;
  ReliableReader reader = counting_reader();
  const auto plausible = [&](const Input& input, const Locator& from, std::chrono::milliseconds at = 0ms,
                             const GuidPrefix& source = kWriterPrefix) {
    return std::visit([&](const auto& body) { return reader.skip_is_plausible({source, from}, body, RuntimeTime(at)); },
                      input);
  };
  // Before the first contact a writer may be anywhere along.
  EXPECT_TRUE(plausible(heartbeat(far, far), kOtherAddress));
  EXPECT_TRUE(plausible(data(far), kOtherAddress));
  feed(reader, data(1), RuntimeTime(0ms), kWriterPrefix, kAnnounced);
  feed(reader, heartbeat(1, 1), RuntimeTime(0ms), kWriterPrefix, kAnnounced);
  struct Case {
    const char* name;
    Input input;
    Locator from;
    bool plausible;
  };
  const Case cases[] = {
      {"heartbeat far ahead", heartbeat(far, far), kOtherAddress, false},
      {"heartbeat announcing far ahead", heartbeat(1, far), kOtherAddress, false},
      // A forger on the writer's host sends from its address too.
      {"heartbeat far ahead from the writer", heartbeat(far, far), kAnnounced, false},
      {"heartbeat far ahead from the writer's address, another port", heartbeat(far, far), kOwnOtherPort, false},
      {"heartbeat within reach", heartbeat(1000, 1000), kOtherAddress, true},
      {"gap far ahead", gap(2, far), kOtherAddress, false},
      {"gap bitmap far ahead", gap(far, far, 1, {0x80000000}), kOtherAddress, false},
      {"gap far ahead from the writer", gap(2, far), kAnnounced, false},
      {"gap within reach", gap(2, 1000), kAnnounced, true},
      // A sample that far ahead would raise what the reach is measured from.
      {"data far ahead", data(far), kOtherAddress, false},
      {"data fragment far ahead", frag(far, 1), kOtherAddress, false},
      {"data far ahead from the writer", data(far), kAnnounced, false},
      {"data within reach", data(1000), kAnnounced, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plausible(c.input, c.from), c.plausible);
  }
  // Another participant's writer is no business of this check.
  EXPECT_TRUE(plausible(heartbeat(far, far), kOtherAddress, 0ms, kOtherPrefix));
  // Only far claims for a second: the writer's are followed, a stranger's
  // never; a stranger's traffic within reach does not restart the wait.
  EXPECT_FALSE(plausible(heartbeat(far, far), kOwnOtherPort, 10ms));
  EXPECT_TRUE(plausible(heartbeat(1000, 1000), kOtherAddress, 500ms));
  EXPECT_FALSE(plausible(heartbeat(far, far), kOtherAddress, 1100ms));
  EXPECT_TRUE(plausible(heartbeat(far, far), kOwnOtherPort, 1100ms));
}

namespace {

// A reader that met its writer at sample 1 (reliable: and its HEARTBEAT),
// where the address was not known: the writer has not been heard from its
// own address yet.
ReliableReader reader_past_sample_1(bool reliable_writer) {
  ReliableReaderConfig config = reader_config();
  config.writer_proxies.front().reliable = reliable_writer;
  config.counts_losses = true;
  ReliableReader reader(std::move(config));
  feed(reader, data(1));
  if (reliable_writer) feed(reader, heartbeat(1, 1));
  return reader;
}

// The submessage from the locator from (by default an address the writer
// never announced), as the receive path hands it over: checked first, and
// fed only when plausible.
bool offer(ReliableReader& reader, const Input& input, RuntimeTime now, std::vector<SequenceNumber>& delivered,
           const Locator& from = kOtherAddress) {
  const bool plausible =
      std::visit([&](const auto& body) { return reader.skip_is_plausible({kWriterPrefix, from}, body, now); }, input);
  if (plausible) {
    for (const SequenceNumber sn : sns(feed(reader, input, now, kWriterPrefix, from))) delivered.push_back(sn);
  }
  return plausible;
}

// Every counter a reader's losses go to, together.
std::uint64_t losses() { return trellic_rtps::metrics::reader_losses(); }

}  // namespace

// The writer is heard only from an address it never announced (a multi-homed
// host): that address speaks for it, and the reach is all that tells its far
// claims from a forger's.
TEST(ReliableReader, AWriterThatOnlyEverSendsFarAheadIsFollowedAndTheSkippedRangeCounted) {
  const SequenceNumber far = 3'000'000;
  const auto& metrics = trellic_rtps::metrics::counters();
  struct Case {
    const char* name;
    bool reliable_writer;
    bool sends_data;  // else only HEARTBEATs, its samples lost on the way
    const trellic_rtps::metrics::Counter& reason;
  };
  const Case cases[] = {
      {"reliable writer keeping its last sample", true, true, *metrics.skipped_by_heartbeat},
      {"reliable writer whose samples are all lost", true, false, *metrics.skipped_by_heartbeat},
      {"best-effort writer", false, true, *metrics.skipped_far_ahead},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableReader reader = reader_past_sample_1(c.reliable_writer);
    const std::uint64_t losses_before = losses();
    const std::uint64_t counted_before = c.reason.get();
    const std::uint64_t followed_before = trellic_rtps::metrics::submessages_refused_then_followed();
    std::uint64_t refused = 0;
    std::vector<SequenceNumber> delivered;
    // One sample every 10 ms from far on, each followed by a HEARTBEAT that
    // offers only it (a writer that keeps its last sample).
    std::optional<SequenceNumber> first_taken;
    for (int tick = 0; tick <= 150; ++tick) {
      const RuntimeTime now{tick * 10ms};
      const SequenceNumber sn = far + tick;
      bool taken = false;
      if (c.sends_data) {
        taken = offer(reader, data(sn), now, delivered);
        refused += taken ? 0 : 1;
      }
      if (c.reliable_writer) {
        const bool heartbeat_taken = offer(reader, heartbeat(sn, sn), now, delivered);
        refused += heartbeat_taken ? 0 : 1;
        taken = heartbeat_taken || taken;
      }
      // Refused for the patience, and taken from then on.
      EXPECT_EQ(taken, now >= RuntimeTime(trellic_rtps::reliable_reader::kFarAheadPatience)) << tick;
      if (taken && !first_taken) first_taken = sn;
    }
    ASSERT_TRUE(first_taken.has_value());
    const SequenceNumber last = far + 150;
    EXPECT_EQ(reader.writers().front().highest_seen, last);
    if (c.sends_data) {
      ASSERT_FALSE(delivered.empty());
      EXPECT_EQ(delivered.back(), last);
    }
    // Every number after sample 1 is either delivered or counted lost, once;
    // the last HEARTBEAT alone still offers its sample.
    const SequenceNumber settled = c.sends_data ? last : last - 1;
    const std::uint64_t lost = c.reason.get() - counted_before;
    EXPECT_GE(lost, static_cast<std::uint64_t>(far - 2));
    EXPECT_EQ(lost + delivered.size(), static_cast<std::uint64_t>(settled - 1));
    EXPECT_EQ(losses() - losses_before, lost);
    // Every submessage refused before the writer was followed was its own.
    EXPECT_GT(refused, 0u);
    EXPECT_EQ(trellic_rtps::metrics::submessages_refused_then_followed() - followed_before, refused);
  }
}

TEST(ReliableReader, ForgedFarSubmessagesBesideALiveWriterStayRefusedAndLoseNothing) {
  const SequenceNumber far = 1'000'000'000;
  struct Case {
    const char* name;
    bool reliable_writer;
    Input forged;
    std::chrono::milliseconds every;  // 0: sent once
  };
  const Case cases[] = {
      {"heartbeat once", true, heartbeat(far, far), 0ms},
      {"heartbeat ten times a second", true, heartbeat(far, far), 100ms},
      {"gap once", true, gap(2, far), 0ms},
      {"gap ten times a second", true, gap(2, far), 100ms},
      {"data once", true, data(far), 0ms},
      {"data ten times a second", true, data(far), 100ms},
      {"data fragment ten times a second", true, frag(far, 1), 100ms},
      {"data to a best-effort reader ten times a second", false, data(far), 100ms},
      // Every 30 ms, so that it also lands between the writer's submessages.
      {"heartbeat and data thirty times a second", true, heartbeat(1, far), 30ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableReader reader = reader_past_sample_1(c.reliable_writer);
    const std::uint64_t losses_before = losses();
    const std::uint64_t followed_before = trellic_rtps::metrics::submessages_refused_then_followed();
    std::vector<SequenceNumber> delivered;
    std::vector<SequenceNumber> sent;
    // For five seconds the writer sends a sample every 50 ms (and a
    // HEARTBEAT every 100 ms), from a socket of its own; the forger from
    // another address.
    for (auto at = 0ms; at <= 5000ms; at += 10ms) {
      const RuntimeTime now{at};
      if (at.count() % 50 == 0) {
        const SequenceNumber sn = 2 + at.count() / 50;
        sent.push_back(sn);
        EXPECT_TRUE(offer(reader, data(sn), now, delivered, kOwnOtherPort)) << at.count();
      }
      if (c.reliable_writer && at.count() % 100 == 0) {
        EXPECT_TRUE(offer(reader, heartbeat(1, sent.back()), now, delivered, kOwnOtherPort)) << at.count();
      }
      const bool forges_now = c.every == 0ms ? at == 20ms : at.count() % c.every.count() == 0;
      if (forges_now) {
        EXPECT_FALSE(offer(reader, c.forged, now + 1ms, delivered)) << at.count();
        if (c.every == 30ms) EXPECT_FALSE(offer(reader, data(far), now + 1ms, delivered)) << at.count();
      }
    }
    EXPECT_EQ(delivered, sent);
    EXPECT_EQ(reader.writers().front().highest_seen, sent.back());
    EXPECT_EQ(losses(), losses_before);
    EXPECT_EQ(trellic_rtps::metrics::submessages_refused_then_followed(), followed_before);
  }
}

namespace {

DataSubmessage disposed(SequenceNumber sn) {
  DataSubmessage d = data(sn);
  ParameterList qos;
  qos.push(0x0071, std::vector<std::uint8_t>{0, 0, 0, 1});
  d.inline_qos = qos;
  d.key_flag = true;
  return d;
}

// A counting reader of the one writer, best effort on either side.
ReliableReader best_effort_reader(bool reader_reliable) {
  ReliableReaderConfig config = reader_config();
  config.reliable = reader_reliable;
  config.writer_proxies.front().reliable = false;
  config.counts_losses = true;
  return ReliableReader(std::move(config));
}

}  // namespace

TEST(ReliableReader, BestEffortCountsEachNumberItPassedWithoutReceivingOnce) {
  const auto& skipped = *trellic_rtps::metrics::counters().skipped_best_effort;
  struct Case {
    const char* name;
    std::vector<Input> inputs;
    std::vector<SequenceNumber> delivered;
    std::uint64_t skipped;
  };
  const Case cases[] = {
      {"holes", {data(1), data(2), data(4), data(7), data(8)}, {1, 2, 4, 7, 8}, 3},
      // A late sample was counted when passed; dropped, it is not delivered either.
      {"reordered", {data(1), data(3), data(2), data(5), data(4)}, {1, 3, 5}, 2},
      {"duplicates", {data(1), data(2), data(2), data(1), data(3), data(3), data(5)}, {1, 2, 3, 5}, 1},
      // What the writer sent before the reader met it was never meant for it.
      {"late joiner", {data(10), data(11), data(13)}, {10, 11, 13}, 1},
      {"lifecycle change received", {data(1), disposed(2), data(3)}, {1, 2, 3}, 0},
      {"sample missing a fragment", {data(1), frag(2, 1), frag(2, 3), data(3)}, {1, 3}, 1},
      {"fragmented sample complete", {data(1), frag(2, 1), frag(2, 3), frag(2, 2), data(4)}, {1, 2, 4}, 1},
  };
  for (const bool reader_reliable : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (reader_reliable ? ", reliable reader" : ", best-effort reader"));
      ReliableReader reader = best_effort_reader(reader_reliable);
      const std::uint64_t losses_before = losses();
      std::vector<SequenceNumber> delivered;
      const std::uint64_t counted = growth_of(skipped, [&] {
        for (const auto& input : c.inputs) {
          for (const SequenceNumber sn : sns(feed(reader, input))) delivered.push_back(sn);
        }
      });
      EXPECT_EQ(delivered, c.delivered);
      EXPECT_EQ(counted, c.skipped);
      EXPECT_EQ(losses() - losses_before, c.skipped);
    }
  }
  // Readers that do not count (the builtin ones) add nothing.
  ReliableReaderConfig config = reader_config();
  config.reliable = false;
  ReliableReader quiet(std::move(config));
  EXPECT_EQ(growth_of(skipped, [&] { for (const Input& input : {Input{data(1)}, Input{data(9)}}) feed(quiet, input); }),
            0u);
}

// A best-effort stream through a lossy, duplicating, reordering path: every
// number from the first received to the last delivered is delivered or
// counted, exactly once. Many runs, so that a rare interleaving shows.
TEST(ReliableReader, BestEffortCountEqualsTheHolesUnderLossDuplicationAndReordering) {
  std::uint32_t state = 12345;
  const auto random = [&](std::uint32_t below) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % below;
  };
  for (int run = 0; run < 200; ++run) {
    SCOPED_TRACE(run);
    ReliableReader reader = best_effort_reader(run % 2 == 0);
    const std::uint64_t losses_before = losses();
    std::vector<SequenceNumber> delivered;
    std::vector<Input> in_flight;
    for (SequenceNumber sn = 1; sn <= 300; ++sn) {
      if (random(10) != 0) in_flight.push_back(data(sn));             // 10 % lost
      if (random(20) == 0) in_flight.push_back(data(sn));             // 5 % duplicated
      if (in_flight.size() >= 2 && random(8) == 0) std::swap(in_flight[in_flight.size() - 2], in_flight.back());
      if (random(3) == 0 || sn == 300) {
        for (const auto& input : in_flight) {
          for (const SequenceNumber got : sns(feed(reader, input))) delivered.push_back(got);
        }
        in_flight.clear();
      }
    }
    ASSERT_FALSE(delivered.empty());
    EXPECT_TRUE(std::is_sorted(delivered.begin(), delivered.end()));
    EXPECT_EQ(std::adjacent_find(delivered.begin(), delivered.end()), delivered.end());
    const SequenceNumber first = *reader.writers().front().expected_from;
    const auto span = static_cast<std::uint64_t>(delivered.back() - first + 1);
    EXPECT_EQ(losses() - losses_before + delivered.size(), span);
  }
}

TEST(ReliableReader, AWriterThatLeavesTakesWhatItAnnouncedAndNeverSentAlong) {
  const auto& metrics = trellic_rtps::metrics::counters();
  const auto received = [](SequenceNumber first, SequenceNumber last) {
    std::vector<Input> inputs;
    for (SequenceNumber sn = first; sn <= last; ++sn) inputs.push_back(data(sn));
    return inputs;
  };
  const auto then = [](std::vector<Input> inputs, std::vector<Input> more) {
    inputs.insert(inputs.end(), more.begin(), more.end());
    return inputs;
  };
  // Received samples behind 4 and 7: released, in order, when the writer leaves.
  const std::vector<Input> without_4_and_7 = {data(1), data(2), data(3),  data(5),         data(6),
                                              data(8), data(9), data(10), heartbeat(1, 10)};
  struct Case {
    const char* name;
    std::vector<Input> inputs;
    std::uint64_t with_writer;
    std::uint64_t skipped_before;  // counted under another reason while the writer was there
    std::vector<SequenceNumber> released;  // by the departure: what waited behind the holes
  };
  const Case cases[] = {
      {"announced tail", then(received(1, 25), {heartbeat(1, 300)}), 275, 0, {}},
      {"everything arrived", then(received(1, 300), {heartbeat(1, 300)}), 0, 0, {}},
      // The last sample arrived, 26..299 did not: it waits behind them.
      {"tail known from a later sample", then(received(1, 25), {data(300)}), 274, 0, {300}},
      {"samples waiting behind a hole", {data(1), data(3), data(4), heartbeat(1, 4)}, 1, 0, {3, 4}},
      {"samples waiting behind two holes", without_4_and_7, 2, 0, {5, 6, 8, 9, 10}},
      {"a lifecycle change waiting behind a hole", {data(1), disposed(3), heartbeat(1, 3)}, 1, 0, {3}},
      {"skipped before, not again", {data(1), heartbeat(1, 5), heartbeat(4, 6)}, 3, 2, {}},
      {"declared irrelevant before, not again", {data(1), gap(2, 4), heartbeat(1, 5)}, 2, 2, {}},
      {"sample under assembly", {data(1), frag(2, 1), heartbeat(1, 2)}, 1, 0, {}},
      // Met at its HEARTBEAT: its past was never meant for this reader.
      {"late joiner", {heartbeat(1, 300)}, 0, 0, {}},
      {"a sample waiting, no HEARTBEAT yet", {data(1), data(5)}, 3, 0, {5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableReader reader = counting_reader();
    const std::uint64_t losses_before = losses();
    const std::uint64_t lost_before = metrics.lost_with_writer->get();
    std::vector<SequenceNumber> delivered;
    for (const auto& input : c.inputs) {
      for (const SequenceNumber sn : sns(feed(reader, input))) delivered.push_back(sn);
    }
    EXPECT_EQ(losses() - losses_before, c.skipped_before);
    std::vector<DeliveredSample> released;
    EXPECT_TRUE(reader.remove_writer_proxy({kWriterPrefix, kWriterId}, released));
    EXPECT_EQ(sns(released), c.released);
    // Each number at most once, in order, across the writer's life and its departure.
    delivered.insert(delivered.end(), c.released.begin(), c.released.end());
    EXPECT_EQ(std::adjacent_find(delivered.begin(), delivered.end(), std::greater_equal<>()), delivered.end());
    EXPECT_EQ(metrics.lost_with_writer->get() - lost_before, c.with_writer);
    EXPECT_EQ(losses() - losses_before, c.skipped_before + c.with_writer);
    EXPECT_FALSE(reader.remove_writer_proxy({kWriterPrefix, kWriterId}, released));
    EXPECT_EQ(sns(released), c.released);
  }
  // Readers that do not count (the builtin ones) add nothing.
  ReliableReader quiet = make_reader();
  for (const auto& input : then(received(1, 25), {heartbeat(1, 300)})) feed(quiet, input);
  EXPECT_EQ(growth_of(*metrics.lost_with_writer, [&] { quiet.remove_writer_proxy({kWriterPrefix, kWriterId}); }), 0u);
}

// A reader that leaves while its writer stays counts what its delivery had
// waited for in vain for a second or more, as far as the writer had shown it
// a second before, and releases what it received behind that; never counts
// what was in flight when a moving stream stopped.
TEST(ReliableReader, AReaderLeavingCountsOnlyWhatItsStalledDeliveryWaitedForInVain) {
  const auto& metrics = trellic_rtps::metrics::counters();
  struct Step {
    std::chrono::milliseconds at;
    std::optional<Input> input;  // none: the reader's periodic tick
    bool pause = false;          // the reader stops accepting samples
  };
  const auto tick = [](std::chrono::milliseconds at) { return Step{at, std::nullopt}; };
  const auto at = [](std::chrono::milliseconds when, Input input) { return Step{when, std::move(input)}; };
  struct Case {
    const char* name;
    bool reliable_writer;
    std::vector<Step> steps;
    std::chrono::milliseconds leave_at;
    std::uint64_t never_received;
    std::vector<SequenceNumber> released;  // by the leave: what waited behind the counted holes
  };
  const Case cases[] = {
      // The sender's first fragment never gets in: the sample and those after it stay missing.
      {"first fragment never arrives",
       true,
       {at(0ms, frag(1, 2)), at(0ms, frag(1, 3)), at(0ms, heartbeat(1, 3)), tick(0ms), tick(600ms), tick(1200ms),
        tick(2400ms)},
       2500ms,
       3,
       {}},
      {"the same, stopped within the second", true,
       {at(0ms, frag(1, 2)), at(0ms, frag(1, 3)), at(0ms, heartbeat(1, 3)), tick(0ms), tick(600ms)}, 900ms, 0, {}},
      {"received samples behind a lasting hole are not counted",
       true,
       {at(0ms, data(1)), at(0ms, data(3)), at(0ms, data(4)), at(0ms, heartbeat(1, 4)), tick(0ms), tick(1200ms),
        tick(2400ms)},
       2500ms,
       1,
       {3, 4}},
      {"shown only lately", true,
       {at(0ms, data(1)), tick(0ms), tick(1200ms), at(2300ms, heartbeat(1, 4)), tick(2300ms)}, 2500ms, 0, {}},
      {"delivery moving until the stop",
       true,
       {at(0ms, heartbeat(1, 3)), tick(0ms), at(900ms, data(1)), tick(1200ms), at(2000ms, data(2)), tick(2400ms)},
       2500ms,
       0,
       {}},
      {"the reader accepted nothing", true,
       {Step{0ms, std::nullopt, true}, at(0ms, heartbeat(1, 3)), tick(0ms), tick(1200ms), tick(2400ms)}, 2500ms, 0,
       {}},
      {"best-effort writer", false,
       {at(0ms, data(1)), at(0ms, data(3)), tick(0ms), tick(1200ms), tick(2400ms)}, 2500ms, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableReaderConfig config = reader_config();
    config.counts_losses = true;
    config.writer_proxies.front().reliable = c.reliable_writer;
    ReliableReader reader(std::move(config));
    std::vector<DeliveredSample> released;
    const std::uint64_t counted = growth_of(*metrics.never_received, [&] {
      for (const auto& step : c.steps) {
        const RuntimeTime now(step.at);
        if (step.pause) reader.set_accepting(false, now);
        if (step.input) {
          feed(reader, *step.input, now);
        } else if (!step.pause) {
          (void)reader.tick_outbound(now);
        }
      }
      reader.count_stalled_on_leaving(RuntimeTime(c.leave_at), released);
    });
    EXPECT_EQ(counted, c.never_received);
    EXPECT_EQ(sns(released), c.released);
  }
}

TEST(ReliableReader, AWriterRematchedCountsNothingTwice) {
  struct Case {
    const char* name;
    bool reliable_writer;
    std::vector<Input> before;
    std::vector<Input> after;
    std::uint64_t holes;
  };
  const Case cases[] = {
      // Best effort: 2 and 3 were counted when 4 passed them; the restarted
      // state meets the writer again at 1 and passes them once more.
      {"best-effort writer", false, {data(1), data(4)}, {data(1), data(5)}, 2},
      // Reliable: 2 and 3 were skipped by a HEARTBEAT; the writer leaves with 6 announced.
      {"reliable writer", true, {data(1), heartbeat(1, 3), heartbeat(4, 4), data(4)}, {data(2), heartbeat(4, 6)}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableReaderConfig config = reader_config();
    config.writer_proxies.front().reliable = c.reliable_writer;
    config.counts_losses = true;
    ReliableReader reader(std::move(config));
    const std::uint64_t losses_before = losses();
    for (const auto& input : c.before) feed(reader, input);
    WriterProxy again = writer_proxy(kWriterPrefix);
    again.reliable = c.reliable_writer;
    reader.add_writer_proxy(again);
    for (const auto& input : c.after) feed(reader, input);
    reader.remove_writer_proxy({kWriterPrefix, kWriterId});
    EXPECT_EQ(losses() - losses_before, c.holes);
  }
}

namespace {

// A submessage, where it comes from, and when.
struct Sent {
  Input input;
  Locator from;
  std::chrono::milliseconds at = 0ms;
};

// A counting reader of the one writer, which announced its locator or none.
ReliableReader reader_of_writer(bool reliable_reader, bool reliable_writer, bool announces_locator) {
  ReliableReaderConfig config = reader_config();
  config.reliable = reliable_reader;
  config.writer_proxies.front().reliable = reliable_writer;
  if (!announces_locator) config.writer_proxies.front().unicast_locators.clear();
  config.counts_losses = true;
  return ReliableReader(std::move(config));
}

}  // namespace

TEST(ReliableReader, NumbersClaimedOnlyFromAnotherAddressAreNotLostWithTheWriter) {
  using trellic_rtps::reliable_reader::kFarSkip;
  const SequenceNumber reach = kFarSkip - 1;  // taken at once
  const SequenceNumber beyond = 2 * kFarSkip;  // refused, then followed once the writer idled past the patience
  enum class Taken { at_once, after_patience, never };
  struct Case {
    const char* name;
    Sent claim;  // after samples 1..10, before 11..20; offered again once the writer idled past the patience
    Taken taken;
    bool announces_locator;
    std::uint64_t with_writer;
    std::vector<SequenceNumber> released = {};  // by the departure
  };
  const Case cases[] = {
      {"heartbeat 2^20 - 1 ahead from another address", {heartbeat(1, 10 + reach), kOtherAddress}, Taken::at_once,
       true, 0},
      {"data 2^20 - 1 ahead from another address", {data(10 + reach), kOtherAddress}, Taken::at_once, true, 0},
      {"heartbeat 1,000 ahead from another address", {heartbeat(1, 1010), kOtherAddress}, Taken::at_once, true, 0},
      {"data 1,000 ahead from another address", {data(1010), kOtherAddress}, Taken::at_once, true, 0},
      {"data fragment 1,000 ahead from another address", {frag(1010, 1), kOtherAddress}, Taken::at_once, true, 0},
      {"heartbeat far ahead from another address", {heartbeat(1, 10 + beyond), kOtherAddress}, Taken::never, true, 0},
      {"data far ahead from another address", {data(10 + beyond), kOtherAddress}, Taken::never, true, 0},
      // The writer's own claims: what it announced from 21 on and never sent goes with it.
      {"heartbeat 1,000 ahead from the announced locator", {heartbeat(1, 1010), kAnnounced}, Taken::at_once, true,
       990},
      {"heartbeat 1,000 ahead from the writer's address, another port", {heartbeat(1, 1010), kOwnOtherPort},
       Taken::at_once, true, 990},
      // 21..1009 never arrived; 1010 waits behind them.
      {"data 1,000 ahead from the writer's address, another port", {data(1010), kOwnOtherPort}, Taken::at_once, true,
       989, {1010}},
      {"heartbeat followed far ahead from the writer's address, another port",
       {heartbeat(1, 10 + beyond), kOwnOtherPort}, Taken::after_patience, true, beyond - 10},
      // Nothing tells a writer that announced no locator from a forger.
      {"heartbeat 1,000 ahead from another address, no locator announced", {heartbeat(1, 1010), kOtherAddress},
       Taken::at_once, false, 990},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableReader reader = reader_of_writer(true, true, c.announces_locator);
    const std::uint64_t losses_before = losses();
    std::vector<SequenceNumber> delivered;
    const auto writer_sends = [&](SequenceNumber first, SequenceNumber last, RuntimeTime now, const Locator& from) {
      for (SequenceNumber sn = first; sn <= last; ++sn) EXPECT_TRUE(offer(reader, data(sn), now, delivered, from));
      EXPECT_TRUE(offer(reader, heartbeat(1, last), now, delivered, from));
    };
    writer_sends(1, 10, RuntimeTime(0ms), kAnnounced);
    EXPECT_EQ(offer(reader, c.claim.input, RuntimeTime(10ms), delivered, c.claim.from), c.taken == Taken::at_once);
    if (c.taken != Taken::at_once) {
      EXPECT_EQ(offer(reader, c.claim.input, RuntimeTime(1100ms), delivered, c.claim.from),
                c.taken == Taken::after_patience);
    }
    // The writer goes on from a send socket of its own.
    writer_sends(11, 20, RuntimeTime(2000ms), kOwnOtherPort);
    std::vector<SequenceNumber> all(20);
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(delivered, all);
    std::vector<DeliveredSample> released;
    const std::uint64_t lost = growth_of(*trellic_rtps::metrics::counters().lost_with_writer, [&] {
      EXPECT_TRUE(reader.remove_writer_proxy({kWriterPrefix, kWriterId}, released));
    });
    EXPECT_EQ(lost, c.with_writer);
    // A stranger's sample beyond what the writer showed is neither released nor counted.
    EXPECT_EQ(sns(released), c.released);
    EXPECT_EQ(losses() - losses_before, c.with_writer);
  }
}

TEST(ReliableReader, ABestEffortSampleFromAnotherAddressDropsNoneOfTheWritersLaterSamples) {
  using trellic_rtps::reliable_reader::kFarSkip;
  const SequenceNumber reach = kFarSkip - 1;
  const SequenceNumber beyond = 2 * kFarSkip;
  // The writer sends 1, 2, 4, then 5, 7, 8 (3 and 6 are lost on the way),
  // from its announced locator and from a send socket of its own; between
  // them comes the sample claim.
  const auto around = [](std::vector<Sent> claim) {
    std::vector<Sent> sent{{data(1), kAnnounced}, {data(2), kAnnounced}, {data(4), kAnnounced}};
    sent.insert(sent.end(), claim.begin(), claim.end());
    const auto later = claim.back().at + 100ms;
    for (const SequenceNumber sn : {5, 7, 8}) sent.push_back({data(sn), kOwnOtherPort, later});
    return sent;
  };
  struct Case {
    const char* name;
    std::vector<Sent> sent;
    bool announces_locator;
    std::vector<SequenceNumber> delivered;
    std::uint64_t lost;
  };
  const Case cases[] = {
      // Delivered out of line; the cursor stays with the writer's own samples.
      {"500 ahead from another address", around({{data(504), kOtherAddress}}), true, {1, 2, 4, 504, 5, 7, 8}, 2},
      {"2^20 - 1 ahead from another address", around({{data(4 + reach), kOtherAddress}}), true,
       {1, 2, 4, 4 + reach, 5, 7, 8}, 2},
      // Never followed.
      {"far ahead from another address",
       around({{data(4 + beyond), kOtherAddress, 10ms}, {data(4 + beyond), kOtherAddress, 1100ms}}), true,
       {1, 2, 4, 5, 7, 8}, 2},
      // A copy sent from elsewhere that is next in line is the writer's next sample either way.
      {"next in line from another address", around({{data(5), kOtherAddress}}), true, {1, 2, 4, 5, 7, 8}, 2},
      // The writer's own jumps: what they pass is lost, and what follows them late.
      {"500 ahead from the writer's address, another port", around({{data(504), kOwnOtherPort}}), true,
       {1, 2, 4, 504}, 500},
      {"followed far ahead from the writer's address, another port",
       around({{data(4 + beyond), kOwnOtherPort, 10ms}, {data(4 + beyond), kOwnOtherPort, 1100ms}}), true,
       {1, 2, 4, 4 + beyond}, beyond},
      {"500 ahead from another address, no locator announced", around({{data(504), kOtherAddress}}), false,
       {1, 2, 4, 504}, 500},
      // Never heard from its own address (a multi-homed host), a writer is
      // served as one that announced nothing: every address speaks for it.
      {"a writer heard only from another address",
       {{data(1), kOtherAddress}, {data(2), kOtherAddress}, {data(4), kOtherAddress}, {data(504), kOtherAddress},
        {data(5), kOtherAddress}, {data(7), kOtherAddress}},
       true, {1, 2, 4, 504}, 500},
  };
  for (const bool reader_reliable : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (reader_reliable ? ", reliable reader" : ", best-effort reader"));
      ReliableReader reader = reader_of_writer(reader_reliable, false, c.announces_locator);
      const std::uint64_t losses_before = losses();
      std::vector<SequenceNumber> delivered;
      for (const Sent& sent : c.sent) (void)offer(reader, sent.input, RuntimeTime(sent.at), delivered, sent.from);
      std::vector<DeliveredSample> released;
      EXPECT_TRUE(reader.remove_writer_proxy({kWriterPrefix, kWriterId}, released));
      // Best effort delivered everything as it came: nothing waits for the departure.
      EXPECT_TRUE(released.empty());
      EXPECT_EQ(delivered, c.delivered);
      EXPECT_EQ(losses() - losses_before, c.lost);
    }
  }
}

TEST(ReliableReader, AHeartbeatOrGapFromAStrangerMovesNothing) {
  using trellic_rtps::reliable_reader::kFarSkip;
  const SequenceNumber step = kFarSkip - 2;  // each within reach of the one before
  const auto& metrics = trellic_rtps::metrics::counters();
  // The writer sent 1..10 (6 lost on the way), then announced them; then
  // come the claims, then the writer's 11..20 from a socket of its own.
  struct Case {
    const char* name;
    Locator writer;  // where the writer's 1..10 come from
    std::vector<Sent> claims;  // HEARTBEATs that ask for an answer
    std::vector<SequenceNumber> delivered;
    std::uint64_t by_heartbeat;
    std::uint64_t by_gap;
    bool answered;
  };
  std::vector<SequenceNumber> all_but_6(20);
  std::iota(all_but_6.begin(), all_but_6.end(), 1);
  all_but_6.erase(all_but_6.begin() + 5);
  std::vector<SequenceNumber> held_at_5 = {1, 2, 3, 4, 5};
  const auto chained = [&](const Locator& from) {
    std::vector<Sent> claims;
    for (SequenceNumber k = 1; k <= 4; ++k) {
      claims.push_back({heartbeat(10 + k * step, 10 + k * step, false), from});
    }
    return claims;
  };
  const Case cases[] = {
      // The writer's own: 6 skipped and counted once, the rest delivered.
      {"heartbeat past 6 from the writer", kAnnounced, {{heartbeat(7, 10, false), kAnnounced}}, all_but_6, 1, 0,
       true},
      {"heartbeat past 6 from the writer's address, another port", kAnnounced,
       {{heartbeat(7, 10, false), kOwnOtherPort}}, all_but_6, 1, 0, true},
      {"gap over 6 from the writer", kAnnounced, {{gap(6, 7), kAnnounced}}, all_but_6, 0, 1, false},
      {"gap over 6 from the writer's address, another port", kAnnounced, {{gap(6, 7), kOwnOtherPort}}, all_but_6, 0,
       1, false},
      // A stranger's: 6 stays missing, so 7 and on wait for its repair.
      {"heartbeat past 6 from another address", kAnnounced, {{heartbeat(7, 10, false), kOtherAddress}}, held_at_5, 0,
       0, false},
      {"heartbeat past the stream from another address", kAnnounced, {{heartbeat(310, 310, false), kOtherAddress}},
       held_at_5, 0, 0, false},
      {"gap over 6 from another address", kAnnounced, {{gap(6, 7), kOtherAddress}}, held_at_5, 0, 0, false},
      {"gap over the next 100 from another address", kAnnounced, {{gap(6, 106), kOtherAddress}}, held_at_5, 0, 0,
       false},
      {"four chained far heartbeats from another address", kAnnounced, chained(kOtherAddress), held_at_5, 0, 0,
       false},
      // Heard only from an address it never announced (a multi-homed host):
      // every address speaks for it, as before.
      {"heartbeat past 6 from another address, the writer heard only from there", kOtherAddress,
       {{heartbeat(7, 10, false), kOtherAddress}}, all_but_6, 1, 0, true},
      {"gap over 6 from another address, the writer heard only from there", kOtherAddress,
       {{gap(6, 7), kOtherAddress}}, all_but_6, 0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableReader reader = reader_of_writer(true, true, true);
    const std::uint64_t losses_before = losses();
    const std::uint64_t heartbeat_before = metrics.skipped_by_heartbeat->get();
    const std::uint64_t gap_before = metrics.skipped_by_gap->get();
    std::vector<SequenceNumber> delivered;
    for (SequenceNumber sn = 1; sn <= 10; ++sn) {
      if (sn != 6) offer(reader, data(sn), RuntimeTime(0ms), delivered, c.writer);
    }
    offer(reader, heartbeat(1, 10), RuntimeTime(0ms), delivered, c.writer);
    (void)reader.tick_outbound(RuntimeTime(0ms));
    for (const Sent& claim : c.claims) (void)offer(reader, claim.input, RuntimeTime(10ms), delivered, claim.from);
    // A stranger's claims owe the writer no answer.
    EXPECT_EQ(!reader.tick_outbound(RuntimeTime(20ms)).value().empty(), c.answered);
    for (SequenceNumber sn = 11; sn <= 20; ++sn) offer(reader, data(sn), RuntimeTime(30ms), delivered, kOwnOtherPort);
    EXPECT_EQ(delivered, c.delivered);
    EXPECT_EQ(metrics.skipped_by_heartbeat->get() - heartbeat_before, c.by_heartbeat);
    EXPECT_EQ(metrics.skipped_by_gap->get() - gap_before, c.by_gap);
    EXPECT_EQ(losses() - losses_before, c.by_heartbeat + c.by_gap);
    EXPECT_EQ(reader.writers().front().highest_seen, 20);
  }
}

TEST(ReliableReader, AWriterHeardOnlyFromItsSecondAnnouncedAddressCountsItsLosses) {
  // The writer's acknowledgements go to its first locator; its participant
  // announced a second address too (its metatraffic locator, say), from
  // which all its traffic comes.
  const Locator second = Locator::udp_v4({127, 0, 0, 2}, 7410);
  for (const bool reliable_writer : {true, false}) {
    SCOPED_TRACE(reliable_writer ? "reliable writer" : "best-effort writer");
    ReliableReaderConfig config = reader_config();
    config.writer_proxies.front().reliable = reliable_writer;
    config.writer_proxies.front().announced_sources.announce(second);
    config.counts_losses = true;
    ReliableReader reader(std::move(config));
    const std::uint64_t losses_before = losses();
    std::vector<SequenceNumber> delivered;
    for (const SequenceNumber sn : {1, 2, 4, 5}) offer(reader, data(sn), RuntimeTime(0ms), delivered, second);
    if (reliable_writer) offer(reader, heartbeat(4, 5), RuntimeTime(0ms), delivered, second);
    // Heard from an announced address, the writer has a stranger's claims ignored.
    offer(reader, heartbeat(1, 9), RuntimeTime(0ms), delivered, kOtherAddress);
    offer(reader, gap(6, 9), RuntimeTime(0ms), delivered, kOtherAddress);
    EXPECT_EQ(delivered, (std::vector<SequenceNumber>{1, 2, 4, 5}));
    EXPECT_EQ(losses() - losses_before, 1u);
    reader.remove_writer_proxy({kWriterPrefix, kWriterId});
    EXPECT_EQ(losses() - losses_before, 1u);
  }
}

// A best-effort writer on two interfaces: each sample comes from its own
// address and, as a copy, from one it never announced, the copies ahead of or
// behind the writer's own by lead samples. Each number is delivered once,
// and only what both paths lost is counted.
TEST(ReliableReader, ABestEffortWriterHeardFromTwoAddressesCountsOnlyWhatBothLost) {
  constexpr SequenceNumber kSamples = 200;
  struct Case {
    const char* name;
    int lead;  // how many samples the copies are ahead (negative: behind)
    bool own_loses_50;
    bool copy_loses_50;
    std::uint64_t lost;
  };
  const Case cases[] = {
      {"copies ahead, both lose 50", 48, true, true, 1},
      {"copies one ahead, both lose 50", 1, true, true, 1},
      {"copies behind, both lose 50", -48, true, true, 1},
      {"copies in step, both lose 50", 0, true, true, 1},
      {"copies ahead, only the writer's own path loses 50", 48, true, false, 0},
      {"copies ahead, only the copies lose 50", 48, false, true, 0},
      {"copies behind, only the copies lose 50", -48, false, true, 0},
      // The copy of 50 comes after the writer's 51 passed it.
      {"copies behind, only the writer's own path loses 50", -48, true, false, 1},
  };
  for (const bool reader_reliable : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (reader_reliable ? ", reliable reader" : ", best-effort reader"));
      ReliableReader reader = reader_of_writer(reader_reliable, false, true);
      const std::uint64_t losses_before = losses();
      std::vector<SequenceNumber> delivered;
      for (SequenceNumber t = 1; t <= kSamples + 48; ++t) {
        if (t <= kSamples && !(t == 50 && c.own_loses_50)) {
          offer(reader, data(t), RuntimeTime(0ms), delivered, kOwnOtherPort);
        }
        const SequenceNumber copy = t + c.lead;
        if (copy >= 1 && copy <= kSamples && !(copy == 50 && c.copy_loses_50)) {
          offer(reader, data(copy), RuntimeTime(0ms), delivered, kOtherAddress);
        }
      }
      std::vector<SequenceNumber> sorted = delivered;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
      EXPECT_EQ(sorted.size() + c.lost, static_cast<std::size_t>(kSamples));
      reader.remove_writer_proxy({kWriterPrefix, kWriterId});
      EXPECT_EQ(losses() - losses_before, c.lost);
    }
  }
}

HeartbeatSubmessage counted(HeartbeatSubmessage heartbeat, std::uint32_t count) {
  heartbeat.count = count;
  return heartbeat;
}

// The writer sent 1..3 and announced them from its own address; then the
// writer's numbers go back (a restart under its old GUID), or go on, or a
// stranger claims either in its name.
TEST(ReliableReader, AWriterNumberingFromTheStartAgainIsANewLife) {
  struct Case {
    const char* name;
    std::vector<Sent> before;  // what the writer sends next, before the steps
    bool participant_renewed;  // its participant announced itself anew before the steps
    std::vector<Sent> steps;
    std::vector<SequenceNumber> delivered;
    SequenceNumber acknack_base;  // of the ACKNACK that follows
    std::uint64_t lost;
  };
  const Case cases[] = {
      {"heartbeat below what was delivered after the participant announced itself anew", {}, true,
       {{heartbeat(1, 2, false), kAnnounced}, {data(1), kAnnounced}}, {1}, 2, 0},
      // Without the renewal it may be a late copy of an earlier one.
      {"heartbeat below what was delivered, read late", {}, false,
       {{heartbeat(1, 2, false), kAnnounced}, {data(1), kAnnounced}}, {}, 4, 0},
      {"data from the start after the participant announced itself anew", {}, true,
       {{data(1), kAnnounced}, {data(2), kAnnounced}}, {1, 2}, 1, 0},
      {"heartbeat count starting over, as many numbers as before", {{counted(heartbeat(1, 3), 7), kAnnounced}}, true,
       {{counted(heartbeat(1, 3, false), 1), kAnnounced}, {data(1), kAnnounced}}, {1}, 2, 0},
      {"heartbeat count going on", {{counted(heartbeat(1, 3), 7), kAnnounced}}, true,
       {{counted(heartbeat(1, 3, false), 8), kAnnounced}, {data(1), kAnnounced}}, {}, 4, 0},
      {"the old life's missing numbers are lost with it", {{heartbeat(1, 5, false), kAnnounced}}, true,
       {{heartbeat(1, 1, false), kAnnounced}, {data(1), kAnnounced}}, {1}, 2, 2},
      // The same writer going on, before and after its participant's renewal.
      {"heartbeat going on", {}, false, {{heartbeat(1, 4, false), kAnnounced}, {data(4), kAnnounced}}, {4}, 5, 0},
      {"data going on after the renewal decides it", {}, true,
       {{data(4), kAnnounced}, {data(1), kAnnounced}, {data(2), kAnnounced}}, {4}, 4, 0},
      {"heartbeat going on after the renewal decides it", {}, true,
       {{heartbeat(1, 3, false), kAnnounced}, {data(1), kAnnounced}}, {}, 4, 0},
      // A stranger's claims start no life and decide no renewal.
      {"stranger's heartbeat below what was delivered", {}, true,
       {{heartbeat(1, 2, false), kOtherAddress}, {data(4), kAnnounced}, {data(1), kAnnounced}}, {4}, 4, 0},
      {"stranger's data from the start after the renewal", {}, true,
       {{data(1), kOtherAddress}, {data(4), kAnnounced}, {data(1), kAnnounced}}, {4}, 4, 0},
      // Its samples next in line move the cursor, but not what the writer
      // showed: the writer's own HEARTBEAT of 1..4 goes on.
      {"stranger's samples ahead, then the writer's heartbeat", {}, true,
       {{data(4), kOtherAddress}, {data(5), kOtherAddress}, {heartbeat(1, 4, false), kAnnounced},
        {data(4), kAnnounced}},
       {4, 5}, 5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableReaderConfig config = reader_config();
    config.counts_losses = true;
    config.resumes_returning_writers = true;
    ReliableReader reader(std::move(config));
    for (const SequenceNumber sn : {1, 2, 3}) feed(reader, data(sn), RuntimeTime(0ms), kWriterPrefix, kAnnounced);
    feed(reader, heartbeat(1, 3), RuntimeTime(0ms), kWriterPrefix, kAnnounced);
    for (const Sent& sent : c.before) feed(reader, sent.input, RuntimeTime(0ms), kWriterPrefix, sent.from);
    (void)reader.tick_outbound(RuntimeTime(0ms)).value();
    const std::uint64_t losses_before = trellic_rtps::metrics::reader_losses();
    if (c.participant_renewed) reader.note_participant_renewed(kWriterPrefix);
    std::vector<SequenceNumber> delivered;
    for (const Sent& step : c.steps) {
      for (const auto& sample : feed(reader, step.input, RuntimeTime(1000ms), kWriterPrefix, step.from)) {
        delivered.push_back(sample.sn);
      }
    }
    EXPECT_EQ(delivered, c.delivered);
    EXPECT_EQ(trellic_rtps::metrics::reader_losses() - losses_before, c.lost);
    // Accepting again makes an ACKNACK due: it acknowledges only what was
    // delivered or counted.
    reader.set_accepting(false, RuntimeTime(1000ms));
    reader.set_accepting(true, RuntimeTime(1000ms));
    const auto out = reader.tick_outbound(RuntimeTime(2000ms)).value();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(behind_info_dst<AckNackSubmessage>(out.back()).reader_sn_state.bitmap_base, c.acknack_base);
  }
}

// Removed after delivering 1..3 and added again: the writer goes on, or
// numbers from the start again, or comes back after the reader forgot it.
TEST(ReliableReader, AReturningWriterIsResumedOrStartsANewLife) {
  using trellic_rtps::departed_writers::kDepartedWriterMemory;
  struct Case {
    const char* name;
    std::chrono::nanoseconds away;
    bool left_by_its_word;  // it announced its end before it was removed
    Input first;  // the returning writer's first submessage
    std::vector<SequenceNumber> released;  // by it, then data 1..4
  };
  const Case cases[] = {
      {"going on", 1s, false, counted(heartbeat(1, 3), 6), {4}},
      {"numbering from the start again", 1s, false, data(1), {1, 2, 3, 4}},
      {"counting its HEARTBEATs from the start again", 1s, false, counted(heartbeat(1, 3), 1), {1, 2, 3, 4}},
      {"forgotten", kDepartedWriterMemory, false, counted(heartbeat(1, 3), 6), {1, 2, 3, 4}},
      {"after announcing its end", 1s, true, counted(heartbeat(1, 3), 6), {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReliableReaderConfig config = reader_config();
    config.counts_losses = true;
    config.resumes_returning_writers = true;
    ReliableReader reader(std::move(config));
    const RuntimeTime left(10s);
    for (const SequenceNumber sn : {1, 2, 3}) feed(reader, data(sn), left);
    feed(reader, counted(heartbeat(1, 3), 5), left);
    (void)reader.tick_outbound(left).value();
    if (c.left_by_its_word) reader.note_left(kWriterPrefix);
    reader.remove_writer_proxy({kWriterPrefix, kWriterId});
    (void)reader.tick_outbound(left + c.away).value();
    reader.add_writer_proxy(writer_proxy(kWriterPrefix));
    std::vector<SequenceNumber> released = sns(feed(reader, c.first, left + c.away));
    for (const SequenceNumber sn : {1, 2, 3, 4}) {
      for (const auto& sample : feed(reader, data(sn), left + c.away)) released.push_back(sample.sn);
    }
    EXPECT_EQ(released, c.released);
  }
}
