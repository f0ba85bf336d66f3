/*
 * Tests how writer_datagrams turns one writer's samples and gaps into outbound datagrams.
 * build_sample_datagrams puts a payload up to fragment_size into one DATA and splits a longer one
 * into one DATA_FRAG per datagram. build_gap_datagram declares a single missing sequence number.
 * append_data and append_gap pack repairs into a shared builder and move each full datagram into a
 * list before starting another. Every datagram is decoded again through checked_decode, and sizes
 * are tried at and one octet past the MTU and 16-bit length limits.
 */
#include "trellic/rtps/endpoints/writer_datagrams.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "aligned_decode.hpp"
#include "trellic/rtps/wire/datagram.hpp"

using namespace trellic_rtps::writer_datagrams;
using trellic_rtps::SharedBytes;
using trellic_rtps::WireError;
using trellic_rtps::aligned_decode::checked_decode;
using trellic_rtps::submessages::DataFragSubmessage;
using trellic_rtps::submessages::DataSubmessage;
using trellic_rtps::submessages::GapSubmessage;
using trellic_rtps::submessages::SequenceNumberSet;
using trellic_rtps::wire_types::EntityId;
using trellic_rtps::wire_types::EntityKind;
using trellic_rtps::wire_types::Locator;

using Bytes = std::vector<std::uint8_t>;

namespace {

const EntityId kReader{{0, 0, 7}, EntityKind::UserReaderWithKey};

// Defaults to a 1472-octet MTU and 1344-octet fragments; the tests vary both to reach each size
// limit.
WriterIdentity writer(std::uint64_t mtu = 1472, std::uint32_t fragment_size = 1344) {
  WriterIdentity w;
  w.guid.prefix = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};
  w.guid.entity_id = {{0, 0, 1}, EntityKind::UserWriterWithKey};
  w.mtu = mtu;
  w.fragment_size = fragment_size;
  return w;
}

// The list is shared, and tests compare the pointer to show that a datagram keeps this very list.
LocatorList targets() {
  return std::make_shared<const std::vector<Locator>>(std::vector{Locator::udp_v4({127, 0, 0, 1}, 7411)});
}

Bytes counting(std::size_t n) {
  Bytes out(n);
  // Octet i is i × 7 truncated to 8 bits, so each slice of a payload has distinct, checkable
  // content.
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7);
  return out;
}

// The single submessage of a datagram, which must decode.
template <typename T>
T only(const OutboundDatagram& datagram) {
  const auto decoded = checked_decode(datagram);
  // Any other submessage count fails the test, and std::get throws if the single submessage is not
  // a T.
  EXPECT_EQ(decoded.submessages.size(), 1u);
  EXPECT_EQ(decoded.guid_prefix, writer().guid.prefix);
  return std::get<T>(decoded.submessages.at(0));
}

}  // namespace

TEST(SampleDatagrams, PayloadUpToTheFragmentSizeGoesInOneData) {
  const auto to = targets();
  for (std::size_t len : {0, 1, 1344}) {
    const SharedBytes payload(counting(len));
    const auto datagrams = build_sample_datagrams(writer(), 9, payload, kReader, to).value();
    ASSERT_EQ(datagrams.size(), 1u) << len;
    EXPECT_EQ(datagrams[0].targets, to);
    // A 20-octet RTPS header, a 4-octet submessage header and 20 octets of DATA fields come before
    // the payload. Even 1344 octets, the full fragment size, still fit in one DATA.
    EXPECT_EQ(datagrams[0].bytes.size(), 20 + 4 + 20 + len);
    EXPECT_EQ(datagrams[0].bytes[20], 0x15);
    // 0x15 is the DATA id. Flags 0x05 combine the little-endian bit 0x01 with 0x04, the flag
    // marking a serialized payload as present.
    EXPECT_EQ(datagrams[0].bytes[21], 0x05);
    EXPECT_EQ(only<DataSubmessage>(datagrams[0]),
              (DataSubmessage{.reader_id = kReader, .writer_id = writer().guid.entity_id, .writer_sn = 9,
                              .payload = payload}));
  }
}

TEST(SampleDatagrams, LongerPayloadGoesInOneDataFragPerFragment) {
  const auto to = targets();
  // 2689 octets split into two full 1344-octet fragments and one of 1 octet, numbered from 1.
  const Bytes bytes = counting(1345 + 1344);
  const auto datagrams = build_sample_datagrams(writer(), 4, SharedBytes(bytes), kReader, to).value();
  ASSERT_EQ(datagrams.size(), 3u);
  const std::size_t lengths[] = {1344, 1344, 1};
  for (std::size_t i = 0; i < datagrams.size(); ++i) {
    EXPECT_EQ(datagrams[i].targets, to);
    const auto frag = only<DataFragSubmessage>(datagrams[i]);
    const Bytes expected(bytes.begin() + 1344 * i, bytes.begin() + 1344 * i + lengths[i]);
    EXPECT_EQ(frag, (DataFragSubmessage{.reader_id = kReader, .writer_id = writer().guid.entity_id, .writer_sn = 4,
                                        .fragment_starting_num = static_cast<std::uint32_t>(i + 1),
                                        .fragments_in_submessage = 1, .fragment_size = 1344,
                                        .sample_size = 2689, .fragment = SharedBytes(expected)}));
    EXPECT_EQ(datagrams[i].bytes[21], 0x01);  // no flags beyond little endian
  }
}

TEST(SampleDatagrams, Failures) {
  struct Case {
    const char* name;
    WriterIdentity writer;
    std::size_t payload;
    const char* text;
  };
  // Each size is one octet past a limit. 20 + 4 + 20 + 57 = 101 exceeds an MTU of 100. A DATA body
  // of 20 + 65516 = 65536 exceeds the 16-bit submessage length. 20 + 4 + 32 + 60 = 116 exceeds 100
  // for a fragment. A fragment size of 65536 cannot be written in its 16-bit field.
  const Case cases[] = {
      {"DATA over the mtu", writer(100, 1344), 57, "DATA submessage does not fit into MTU"},
      {"DATA body over the length field", writer(1 << 20, 1 << 19), 65516, "DATA submessage does not fit into MTU"},
      {"DATA_FRAG over the mtu", writer(100, 60), 61, "DATA_FRAG submessage does not fit into MTU"},
      {"fragment size over the length field", writer(1 << 20, 65536), 65537, "fragment_size exceeds u16::MAX"},
  };
  for (const auto& c : cases) {
    const auto got = build_sample_datagrams(c.writer, 1, SharedBytes(Bytes(c.payload, 0)), kReader, targets());
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), WireError::malformed(c.text)) << c.name;
  }
  // Exactly at the limits both still fit.
  EXPECT_TRUE(build_sample_datagrams(writer(100, 1344), 1, SharedBytes(Bytes(56, 0)), kReader, targets()));
  EXPECT_TRUE(build_sample_datagrams(writer(1 << 20, 1 << 19), 1, SharedBytes(Bytes(65515, 0)), kReader, targets()));
}

TEST(GapDatagram, DeclaresOneSequenceNumber) {
  const auto to = targets();
  const auto datagram = build_gap_datagram(writer(), 7, kReader, to).value();
  // The GAP body is 28 octets: two entity ids, the 8-octet gap start, and the list's 8-octet base
  // and 4-octet bit count.
  EXPECT_EQ(datagram.bytes.size(), 20u + 4 + 28);
  // GAP id 0x08, the little-endian flag, and length 28 written as 0x1C.
  EXPECT_EQ(Bytes(datagram.bytes.begin() + 20, datagram.bytes.begin() + 24), (Bytes{0x08, 0x01, 0x1C, 0x00}));
  // A start of 7 with an empty list based at 8 declares exactly sequence number 7.
  EXPECT_EQ(only<GapSubmessage>(datagram),
            (GapSubmessage{kReader, writer().guid.entity_id, 7, SequenceNumberSet{8, 0, {}}, std::nullopt,
                           std::nullopt}));
  // The list base stays at the top of the range rather than overflowing.
  constexpr auto kMax = std::numeric_limits<trellic_rtps::wire_types::SequenceNumber>::max();
  EXPECT_EQ(only<GapSubmessage>(build_gap_datagram(writer(), kMax, kReader, to).value()).gap_list.bitmap_base, kMax);
  // An MTU of 51 is one octet short of the 52-octet datagram; 52 fits.
  EXPECT_EQ(build_gap_datagram(writer(51), 7, kReader, to).error(),
            WireError::malformed("GAP submessage does not fit into MTU"));
  EXPECT_TRUE(build_gap_datagram(writer(52), 7, kReader, to));
}

TEST(AppendRepairs, PacksDataAndGapsIntoDatagramsOfAtMostOneMtu) {
  const auto w = writer(200);
  const auto to = targets();
  // The builder opens a datagram for these targets. Each append adds to it or, when the next
  // submessage would pass the MTU, first moves it into finished.
  auto builder = w.new_builder(to);
  std::vector<OutboundDatagram> finished;
  const SharedBytes payload(counting(100));
  ASSERT_TRUE(append_gap(w, builder, 1, 1, kReader, finished, to));            // 20 + 32
  ASSERT_TRUE(append_data(w, builder, 2, payload, kReader, finished, to));     // + 124 = 176
  ASSERT_TRUE(append_data(w, builder, 3, payload, kReader, finished, to));     // would be 300: new datagram
  ASSERT_TRUE(append_gap(w, builder, 4, 4, kReader, finished, to));
  // The builder holds the last datagram until finish, so only earlier full ones are already in
  // finished.
  finished.push_back(std::move(builder).finish().value());
  ASSERT_EQ(finished.size(), 2u);
  std::vector<std::size_t> kinds;
  for (const auto& datagram : finished) {
    EXPECT_LE(datagram.bytes.size(), 200u);
    const auto decoded = checked_decode(datagram);
    for (const auto& submessage : decoded.submessages) kinds.push_back(submessage.index());
  }
  EXPECT_EQ(kinds, (std::vector<std::size_t>{6, 0, 0, 6}));  // GAP, DATA, DATA, GAP
  const auto second = checked_decode(finished[1]);
  EXPECT_EQ(std::get<DataSubmessage>(second.submessages[0]).payload, payload);
  EXPECT_EQ(std::get<DataSubmessage>(second.submessages[0]).writer_sn, 3);

  // A 100-octet payload needs 144 octets even in an empty datagram, more than an MTU of 100. The
  // error is therefore reported for a fresh datagram.
  auto small = writer(100).new_builder(to);
  EXPECT_EQ(append_data(writer(100), small, 5, payload, kReader, finished, to).error(),
            WireError::malformed("submessage does not fit into fresh datagram"));
}
