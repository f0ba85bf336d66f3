/*
 * Tests ParticipantMessageData's CDR codec. to_cdr writes a four-octet encapsulation header, then
 * a 16-octet GUID, a 32-bit kind, a 32-bit data length and the data, in the chosen byte order.
 * from_cdr reads that form, and also a shorter form carrying only a 12-octet prefix. The tests
 * check exact octets, the accepted encapsulations and forms, the 4096-octet data limit and the
 * read errors.
 */
#include "trellic/rtps/discovery_data/participant_message_data.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "pl_cdr_bytes.hpp"

namespace {

using trellic_rtps::WireError;
using trellic_rtps::participant_message_data::ParticipantMessageData;
using trellic_rtps::testing::Bytes;

const std::array<std::uint8_t, 16> kGuid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 1, 0xC1};

// Prepends the header 0x00, encapsulation, 0x00, 0x00. 0x01 is what to_cdr(true) writes, and 0x00
// is what to_cdr(false) writes.
Bytes with_header(std::uint8_t encapsulation, Bytes body) {
  body.insert(body.begin(), {0x00, encapsulation, 0x00, 0x00});
  return body;
}

TEST(ParticipantMessageData, WritesTheGuidForm) {
  const ParticipantMessageData message{kGuid, 0x00000002, {}};
  const Bytes expected = with_header(0x01, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 1, 0xC1,  //
                                            2, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_EQ(message.to_cdr(true).value(), expected);
  EXPECT_EQ(ParticipantMessageData::from_cdr(expected).value(), message);

  const ParticipantMessageData with_data{kGuid, 0x01020304, {9, 8, 7}};
  // Kind 0x01020304 and length 3 are in big-endian order, and the three data octets have no
  // padding after them.
  const Bytes big = with_header(0x00, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 1, 0xC1,  //
                                       1, 2, 3, 4, 0, 0, 0, 3, 9, 8, 7});
  EXPECT_EQ(with_data.to_cdr(false).value(), big);
  EXPECT_EQ(ParticipantMessageData::from_cdr(big).value(), with_data);
}

TEST(ParticipantMessageData, ReadsBothFormsInEveryAcceptedEncapsulation) {
  const Bytes prefix = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  struct Case {
    const char* name;
    Bytes bytes;
    ParticipantMessageData expected;
  };
  auto body = [&](Bytes rest) {
    Bytes b = prefix;
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
  };
  // A body under 24 octets is read in the prefix form: prefix, kind and length, with the GUID
  // completed to match kGuid. Under 00 06 the words are read big-endian, and the 0xEE past the
  // empty data is ignored. The last case's body is 26 octets, so it is read in the GUID form: kind
  // 7 and length 1 take 0xAB and leave 0xCD.
  const Case cases[] = {
      {"prefix form stands for the participant GUID", with_header(0x01, body({5, 0, 0, 0, 0, 0, 0, 0})),
       {kGuid, 5, {}}},
      {"prefix form, big endian via 00 06", with_header(0x06, body({0, 0, 0, 5, 0, 0, 0, 0, 0xEE})),
       {kGuid, 5, {}}},
      // 24 octets of body or more are read as the GUID form, whatever the sender meant.
      {"prefix form with four data octets reads as GUID form",
       with_header(0x07, body({5, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0})),
       {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 5, 0, 0, 0}, 0x04, {}}},
      {"octets after the data ignored",
       with_header(0x01, body({0, 0, 1, 0xC1, 7, 0, 0, 0, 1, 0, 0, 0, 0xAB, 0xCD})), {kGuid, 7, {0xAB}}},
  };
  for (const auto& c : cases) {
    auto got = ParticipantMessageData::from_cdr(c.bytes);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().to_string();
    EXPECT_EQ(*got, c.expected) << c.name;
  }
}

TEST(ParticipantMessageData, DataLimitAndFailures) {
  // 4096 octets is the largest data that writes and reads back; one more octet is refused on
  // write.
  ParticipantMessageData largest{kGuid, 1, Bytes(4096, 7)};
  EXPECT_EQ(ParticipantMessageData::from_cdr(largest.to_cdr(true).value()).value(), largest);
  largest.data.push_back(7);
  EXPECT_EQ(largest.to_cdr(true).error(), WireError::malformed("ParticipantMessageData.data exceeds MAX_DATA_LEN"));

  Bytes declared_4097 = with_header(0x01, Bytes(16, 1));
  // Kind 0, then the length 0x00001001 (4097), little-endian. All 4097 data octets follow, so the
  // read refuses the declared length itself, not a short buffer.
  declared_4097.insert(declared_4097.end(), {0, 0, 0, 0, 0x01, 0x10, 0, 0});
  declared_4097.resize(declared_4097.size() + 4097, 0);
  struct Case {
    const char* name;
    Bytes bytes;
    WireError expected;
  };
  // truncated gives the octets needed from offset 4, just past the header. A 19-octet body reports
  // 24 needed. In the GUID form, 24 octets plus 5 declared data octets make 29, and in the prefix
  // form, 20 octets plus 2 make 22.
  const Case cases[] = {
      {"three octets", {0, 1, 0}, WireError::truncated(4, 0)},
      {"PL_CDR encapsulation", with_header(0x03, Bytes(24, 0)), WireError::unsupported_encapsulation({0, 3})},
      {"19-octet body", with_header(0x01, Bytes(19, 0)), WireError::truncated(24, 4)},
      {"declared length over the limit", declared_4097,
       WireError::malformed("ParticipantMessageData.data exceeds MAX_DATA_LEN")},
      {"data past the end",
       with_header(0x01, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 1, 0xC1, 0, 0, 0, 0, 5, 0, 0, 0, 1}),
       WireError::truncated(29, 4)},
      {"prefix form data past the end",
       with_header(0x01, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 0, 2, 0, 0, 0, 1}),
       WireError::truncated(22, 4)},
  };
  for (const auto& c : cases) {
    auto got = ParticipantMessageData::from_cdr(c.bytes);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), c.expected) << c.name;
  }
}

}  // namespace
