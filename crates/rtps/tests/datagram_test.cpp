/*
 * Feeds hand-built datagrams to decode_datagram and checks the variant alternatives it yields, in
 * wire order, along with the WireError it returns for bad input. It then checks that
 * encode_data_datagram writes DATA submessages that decode back to equal values. header, add and
 * datagram_of build the bytes: a 20-octet header of version 2.minor, then each submessage's id,
 * flags, 16-bit length and body. kinds reduces a decoded datagram to its list of variant indices,
 * which the tests compare against the k-constants.
 */
#include "trellic/rtps/wire/datagram.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "trellic/foundation/endian.hpp"

using namespace trellic_rtps::datagram;
using namespace trellic_rtps::submessages;
using trellic_rtps::SharedBytes;
using trellic_rtps::WireError;
using trellic_rtps::header_extension::HeaderExtension;
using trellic_rtps::wire_types::EntityKind;
using trellic_rtps::wire_types::RtpsHeader;

using Bytes = std::vector<std::uint8_t>;

namespace {

// A fixed GUID prefix written into every header, so HeaderOnly can check that it reads back
// unchanged.
const trellic_rtps::wire_types::GuidPrefix kPrefix{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}};

// A message header of the given version from vendor 01 F0.
Bytes header(std::uint8_t major = 2, std::uint8_t minor = 5) {
  const auto bytes = RtpsHeader{kPrefix, {major, minor}, {0x01, 0xF0}}.to_bytes();
  return Bytes(bytes.begin(), bytes.end());
}

// Appends one submessage; its length field follows flag bit 0.
Bytes& add(Bytes& out, std::uint8_t id, std::uint8_t flags, const Bytes& body, std::size_t length) {
  out.push_back(id);
  out.push_back(flags);
  // The last argument picks little-endian order when flag bit 0 is set, which is how the decoder
  // reads the length; with flags 0x00 the length goes out big-endian.
  trellic_foundation::endian::append<std::uint16_t>(out, static_cast<std::uint16_t>(length), flags & 1);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}
// Writes the body's true length; the five-argument form above serves tests that need a length
// disagreeing with the body, such as one pointing past the input.
Bytes& add(Bytes& out, std::uint8_t id, std::uint8_t flags, const Bytes& body) {
  return add(out, id, flags, body, body.size());
}

// Builds a header of version 2.minor followed by each submessage in the order given; minor matters
// because id 0x80 is a header extension only from 2.5 on.
Bytes datagram_of(std::initializer_list<std::tuple<std::uint8_t, std::uint8_t, Bytes>> submessages,
                  std::uint8_t minor = 5) {
  Bytes out = header(2, minor);
  for (const auto& [id, flags, body] : submessages) add(out, id, flags, body);
  return out;
}

// A 24-octet ACKNACK body that decodes without error; WalksSubmessagesInWireOrder reads its count
// as 3.
const Bytes kAckNackBody = {0, 0, 7, 0x07, 0, 1, 2, 0x02, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};

// Variant index of each decoded submessage.
std::vector<std::size_t> kinds(const ParsedDatagram& datagram) {
  std::vector<std::size_t> out;
  // index() is the alternative's position in the submessage variant, so this list depends on that
  // variant's order.
  for (const auto& submessage : datagram.submessages) out.push_back(submessage.index());
  return out;
}

// These must equal the positions of the matching alternatives in the decoded submessage variant;
// reordering that variant breaks every kinds comparison.
constexpr std::size_t kData = 0, kAckNack = 4, kHeaderExtension = 7, kInfoSource = 8,
                      kInfoTs = 10, kUnknown = 11;

}  // namespace

TEST(DecodeDatagram, HeaderOnly) {
  // Version 3.1 still decodes: the header's version is recorded, not used to reject the datagram.
  Bytes bytes = header(3, 1);
  // Octet 6 is the first vendor octet, after four of magic and two of version, so the vendor reads
  // back as AA F0.
  bytes[6] = 0xAA;
  const auto datagram = decode_datagram(bytes).value();
  EXPECT_TRUE(datagram.submessages.empty());
  EXPECT_EQ(datagram.guid_prefix, kPrefix);
  EXPECT_EQ(datagram.version, (trellic_rtps::wire_types::ProtocolVersion{3, 1}));
  EXPECT_EQ(datagram.vendor_id, (trellic_rtps::wire_types::VendorId{0xAA, 0xF0}));
}

TEST(DecodeDatagram, WalksSubmessagesInWireOrder) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::vector<std::size_t> kinds;
  };
  // Flags 0x00 make add write lengths big-endian, and the decoder must read them the same way to
  // reach the INFO_TS behind the 12-octet first submessage.
  Bytes big_endian_lengths = header();
  add(big_endian_lengths, 0x0E, 0x00, Bytes(12, 0));  // length 00 0C
  add(big_endian_lengths, kIdInfoTs, 0x00, {0, 0, 0, 1, 0, 0, 0, 2});
  Bytes runs_to_end = header();
  // With flag bit 0 set and length 0, the submessage takes all 30 remaining octets, so nothing
  // after it is parsed as another submessage.
  add(runs_to_end, 0x33, 0x01, Bytes(30, 0), 0);  // length 0: the rest is its body, whatever it holds
  // INFO_DST (0x0E) comes back as UnknownSubmessage carrying only its id and flags; in version
  // 2.4, 0x80 is an unknown id too, while from 2.5 on it decodes as a HeaderExtension.
  const Case cases[] = {
      {"INFO_DST is recorded by id", datagram_of({{0x0E, 0x01, Bytes(12, 0)}, {kIdAckNack, 0x01, kAckNackBody}}),
       {kUnknown, kAckNack}},
      {"unknown id without must-understand", datagram_of({{0x33, 0x01, {1, 2, 3}}}), {kUnknown}},
      {"big-endian lengths", big_endian_lengths, {kUnknown, kInfoTs}},
      {"length 0 runs to the end", runs_to_end, {kUnknown}},
      {"0x80 before 2.5 is unknown", datagram_of({{kIdAckNack, 0x01, kAckNackBody}, {0x80, 0x01, {}}}, 4),
       {kAckNack, kUnknown}},
      {"header extension first in 2.5", datagram_of({{0x80, 0x03, {9, 0, 0, 0}}, {kIdAckNack, 0x01, kAckNackBody}}),
       {kHeaderExtension, kAckNack}},
      {"INFO_TS invalidated, empty body", datagram_of({{kIdInfoTs, 0x03, {}}}), {kInfoTs}},
      {"INFO_SOURCE", datagram_of({{kIdInfoSource, 0x01, Bytes(21, 7)}}), {kInfoSource}},
  };
  for (const auto& c : cases) {
    const auto datagram = decode_datagram(c.bytes);
    ASSERT_TRUE(datagram.has_value()) << c.name << ": " << datagram.error().to_string();
    EXPECT_EQ(kinds(*datagram), c.kinds) << c.name;
  }
  // The checks below pick cases by index: cases[0] is the INFO_DST pair, cases[5] the header
  // extension whose body gives message_length 9, and cases[6] the INFO_TS with flags 0x03 and no
  // body, decoded with a zero time and the invalidate bit.
  const auto dst = decode_datagram(cases[0].bytes).value();
  EXPECT_EQ(std::get<UnknownSubmessage>(dst.submessages[0]), (UnknownSubmessage{0x0E, 0x01}));
  EXPECT_EQ(std::get<AckNackSubmessage>(dst.submessages[1]).count, 3u);
  const auto ts = decode_datagram(big_endian_lengths).value();
  EXPECT_EQ(std::get<InfoTsSubmessage>(ts.submessages[1]), (InfoTsSubmessage{{1, 2}, false}));
  EXPECT_EQ(std::get<UnknownSubmessage>(decode_datagram(runs_to_end).value().submessages[0]),
            (UnknownSubmessage{0x33, 0x01}));
  EXPECT_EQ(std::get<InfoTsSubmessage>(decode_datagram(cases[6].bytes).value().submessages[0]),
            (InfoTsSubmessage{{0, 0}, true}));
  EXPECT_EQ(std::get<HeaderExtension>(decode_datagram(cases[5].bytes).value().submessages[0]).message_length, 9u);
}

TEST(DecodeDatagram, ReadsInfoSourceFields) {
  // 21 octets: four of the unused field, two of version, two of vendor, twelve of GUID prefix, and
  // one more that belongs to no field.
  const Bytes body = {0, 0, 0, 5, 2, 4, 0xAB, 0xCD, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0xFF};
  const auto datagram = decode_datagram(datagram_of({{kIdInfoSource, 0x00, body}})).value();
  const auto& source = std::get<InfoSourceSubmessage>(datagram.submessages[0]);
  EXPECT_EQ(source.unused, 5u);  // big endian: flag bit 0 clear
  EXPECT_EQ(source.version, (trellic_rtps::wire_types::ProtocolVersion{2, 4}));
  EXPECT_EQ(source.vendor_id, (trellic_rtps::wire_types::VendorId{0xAB, 0xCD}));
  EXPECT_EQ(source.guid_prefix.bytes[0], 12);
  EXPECT_EQ(source.guid_prefix.bytes[11], 1);
}

TEST(DecodeDatagram, Failures) {
  struct Case {
    const char* name;
    Bytes bytes;
    WireError expected;
  };
  // The header is cut to 19 octets; the decoder reports needing 20 at offset 0.
  Bytes nineteen = header();
  nineteen.pop_back();
  Bytes bad_magic = header();
  bad_magic[0] = 'X';
  Bytes stray = datagram_of({{kIdAckNack, 0x01, kAckNackBody}});
  // The three octets after a complete ACKNACK sit at 48 = 20 header + 4 submessage header + 24
  // body, too few for another 4-octet submessage header.
  stray.insert(stray.end(), {1, 2, 3});
  Bytes past_end = header();
  // The length field claims five octets more than the body that follows.
  add(past_end, kIdAckNack, 0x01, kAckNackBody, kAckNackBody.size() + 5);
  // A DATA body of 20 octets: four for extra flags and octetsToInlineQos, then the 16 that value
  // skips, so the parameter list starts right after them.
  Bytes must_understand_qos(20, 0);
  must_understand_qos[2] = 16;  // octetsToInlineQos
  // Bit 0x4000 of a PID marks it must-understand, so an unknown 0x4099 has to fail the datagram
  // rather than be skipped.
  must_understand_qos.insert(must_understand_qos.end(), {0x99, 0x40, 0, 0, 1, 0, 0, 0});  // PID 0x4099
  Bytes frag_must_understand(32, 0);
  // In DATA_FRAG the fixed fields after octetsToInlineQos take 28 octets, so the list again starts
  // right after them; flags 0x03 set inline QoS without a data flag.
  frag_must_understand[2] = 28;  // octetsToInlineQos
  frag_must_understand.insert(frag_must_understand.end(), {0x99, 0x40, 0, 0, 1, 0, 0, 0});
  // For a header extension, flags 0x81 make the decoder read this body as a parameter list, and
  // its unknown must-understand PID fails the datagram.
  Bytes he_must_understand = {0x99, 0x40, 0, 0, 1, 0, 0, 0};
  // The "body error" row shows that one bad submessage rejects the whole datagram: the empty
  // HEARTBEAT body is short of the 28 octets it needs, even though the ACKNACK before it is well
  // formed.
  const Case cases[] = {
      {"19 octets", nineteen, WireError::truncated(20, 0)},
      {"bad magic", bad_magic, WireError::bad_magic({'X', 'T', 'P', 'S'})},
      {"stray octets after the last submessage", stray, WireError::truncated(4, 48)},
      {"length beyond the input", past_end, WireError::truncated(5, 24)},
      {"unknown id with must-understand", datagram_of({{0x33, 0x81, {}}}),
       WireError::malformed("Unknown submessage id with must-understand flag")},
      {"0x80 with must-understand before 2.5", datagram_of({{0x80, 0x81, {}}}, 4),
       WireError::malformed("Unknown submessage id with must-understand flag")},
      {"header extension not first", datagram_of({{0x0E, 0x01, Bytes(12, 0)}, {0x80, 0x01, {}}}),
       WireError::malformed("HeaderExtension must appear directly after the RTPS header")},
      {"INFO_TS short", datagram_of({{kIdInfoTs, 0x01, {1, 2, 3, 4}}}), WireError::truncated(8, 0)},
      {"INFO_SOURCE short", datagram_of({{kIdInfoSource, 0x01, Bytes(19, 0)}}), WireError::truncated(20, 0)},
      {"body error fails the datagram", datagram_of({{kIdAckNack, 0x01, kAckNackBody}, {kIdHeartbeat, 0x01, {}}}),
       WireError::truncated(28, 0)},
      {"DATA inline QoS with unknown must-understand PID", datagram_of({{kIdData, 0x07, must_understand_qos}}),
       WireError::malformed("ParameterList contains unknown must-understand PID")},
      {"DATA_FRAG inline QoS with unknown must-understand PID", datagram_of({{kIdDataFrag, 0x03, frag_must_understand}}),
       WireError::malformed("ParameterList contains unknown must-understand PID")},
      {"header extension list with unknown must-understand PID", datagram_of({{0x80, 0x81, he_must_understand}}),
       WireError::malformed("ParameterList contains unknown must-understand PID")},
  };
  for (const auto& c : cases) {
    const auto got = decode_datagram(c.bytes);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), c.expected) << c.name << ": " << got.error().to_string();
  }
}

TEST(EncodeDataDatagram, WritesHeaderAndDataSubmessages) {
  const RtpsHeader head{kPrefix, {2, 5}, {0x01, 0xF0}};
  // An empty submessage list yields exactly the 20-octet header.
  EXPECT_EQ(encode_data_datagram(head, {}).value(), header());

  const DataSubmessage data{.reader_id = {{0, 1, 0}, EntityKind::BuiltinReaderWithKey},
                            .writer_id = {{0, 1, 0}, EntityKind::BuiltinWriterWithKey},
                            .writer_sn = 1,
                            .payload = SharedBytes(Bytes{0, 3, 0, 0})};
  Bytes expected = header();
  // Flags 0x05 mark little-endian with data present; the body length 24 is 4 octets of extra flags
  // and octetsToInlineQos (16), then 16 of entity ids and sequence number, then 4 of payload.
  expected.insert(expected.end(), {0x15, 0x05, 24, 0, 0, 0, 16, 0, 0, 1, 0, 0xC7, 0, 1, 0, 0xC2, 0, 0, 0, 0, 1, 0,
                                   0, 0, 0, 3, 0, 0});
  EXPECT_EQ(encode_data_datagram(head, std::vector{data}).value(), expected);

  // What is written decodes to the same submessages.
  DataSubmessage second = data;
  second.writer_sn = 2;
  // Giving the second submessage an inline QoS checks that the flag and the parameter list
  // round-trip too.
  second.inline_qos.emplace();
  second.inline_qos->push(0x0070, Bytes{1, 2, 3, 4});
  const auto both = encode_data_datagram(head, std::vector{data, second}).value();
  const auto decoded = decode_datagram(both).value();
  ASSERT_EQ(kinds(decoded), (std::vector<std::size_t>{kData, kData}));
  EXPECT_EQ(std::get<DataSubmessage>(decoded.submessages[0]), data);
  EXPECT_EQ(std::get<DataSubmessage>(decoded.submessages[1]), second);
}

TEST(EncodeDataDatagram, RefusesABodyItsLengthFieldCannotCarry) {
  const RtpsHeader head{kPrefix, {2, 5}, {0x01, 0xF0}};
  DataSubmessage data;
  // 20 fixed body octets plus this payload make 65535, the most the 16-bit length holds; the
  // datagram is then 20 header + 4 + 65535 octets.
  data.payload = SharedBytes(Bytes(65535 - 20, 0));
  EXPECT_EQ(encode_data_datagram(head, std::vector{data}).value().size(), 20u + 4 + 65535);
  // One octet more makes a body of 65536, and the encoder returns an error instead of a datagram.
  data.payload = SharedBytes(Bytes(65535 - 19, 0));
  EXPECT_EQ(encode_data_datagram(head, std::vector{data}).error(),
            WireError::malformed("DATA submessage body exceeds u16::MAX"));
}
