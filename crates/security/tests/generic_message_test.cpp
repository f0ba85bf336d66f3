/*
 * Checks ParticipantGenericMessage::from_cdr_le against bodies built with LeBytes and
 * encode_generic_message. The tests cover a round trip, the offset of each fixed field, inputs
 * sitting exactly at every cap, and one malformed body per error text. A last case checks that
 * message data elements align independently of the tokens inside them. fixed_part supplies the
 * 96-octet head that most hand-built bodies start with.
 */
#include "trellic/security/generic_message.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "trellic/security/testing/support/message_bytes.hpp"

namespace trellic_security::generic_message {
namespace {

using testing::encode_generic_message;
using testing::encode_token;
using testing::LeBytes;

// Fills the GUID with consecutive values starting at first, so an octet read from the wrong
// position shows up as a mismatch.
RawGuid guid_of(std::uint8_t first) {
  RawGuid guid;
  for (std::size_t i = 0; i < guid.size(); ++i) guid[i] = static_cast<std::uint8_t>(first + i);
  return guid;
}

// Uses a sequence number of -1 to exercise the sign of the 8-octet field. The second message data
// element is a default DataHolder, so the round trip also covers an empty token.
ParticipantGenericMessage handshake_request() {
  return {
      .message_identity = {guid_of(0x10), 7},
      .related_message_identity = {guid_of(0x20), -1},
      .destination_participant_guid = guid_of(0x30),
      .destination_endpoint_guid = guid_of(0x40),
      .source_endpoint_guid = guid_of(0x50),
      .message_class_id = "dds.sec.auth_request",
      .message_data = {{.class_id = "DDS:Auth:PKI-DH:1.0+AuthReq",
                        .properties = {{"a", "b"}},
                        .binary_properties = {{"future_challenge", {1, 2, 3}}}},
                       {}},
  };
}

// The two identities and the three GUIDs: 96 octets, so the class id
// length follows at 96.
LeBytes fixed_part() {
  LeBytes out;
  // The identity is a 16-octet GUID followed by an 8-octet sequence number. Since 16 is a multiple
  // of 8, no padding is needed: fields land at 0, 16, 24 and 40, and the three GUIDs follow at 48,
  // 64 and 80.
  out.octets(guid_of(0x10)).i64(7).octets(guid_of(0x20)).i64(-1);
  out.octets(guid_of(0x30)).octets(guid_of(0x40)).octets(guid_of(0x50));
  return out;
}

TEST(GenericMessage, RoundTrips) {
  const auto message = handshake_request();
  const auto decoded = ParticipantGenericMessage::from_cdr_le(encode_generic_message(message));
  ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
  EXPECT_EQ(*decoded, message);
}

TEST(GenericMessage, ReadsEachFieldAtItsOffset) {
  std::vector<std::uint8_t> body(96, 0);
  for (std::size_t i = 0; i < 16; ++i) {
    body[i] = 0xA0;       // message identity GUID at 0
    body[24 + i] = 0xB0;  // related identity GUID at 24
    body[48 + i] = 0xC0;  // destination participant at 48
    body[64 + i] = 0xD0;  // destination endpoint at 64
    body[80 + i] = 0xE0;  // source endpoint at 80
  }
  body[16] = 0x05;  // sequence number at 16, already aligned
  body[40] = 0x06;  // related sequence number at 40
  // This is the top octet of the related sequence number. Together with 0x06 at 40, it reads
  // little-endian as 0x8000000000000006, a negative value.
  body[47] = 0x80;
  // A class id of length 2 ("x" and its NUL) at 96, two padding octets, then a message data count
  // of 0 at 104.
  const std::vector<std::uint8_t> tail{0x02, 0x00, 0x00, 0x00, 'x', 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  body.insert(body.end(), tail.begin(), tail.end());

  const auto decoded = ParticipantGenericMessage::from_cdr_le(body);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
  RawGuid all_a0;
  all_a0.fill(0xA0);
  EXPECT_EQ(decoded->message_identity.source_guid, all_a0);
  EXPECT_EQ(decoded->message_identity.sequence_number, 5);
  EXPECT_EQ(decoded->related_message_identity.sequence_number, static_cast<std::int64_t>(0x8000000000000006));
  EXPECT_EQ(decoded->destination_participant_guid[0], 0xC0);
  EXPECT_EQ(decoded->destination_endpoint_guid[15], 0xD0);
  EXPECT_EQ(decoded->source_endpoint_guid[0], 0xE0);
  EXPECT_EQ(decoded->related_message_identity.source_guid[15], 0xB0);
  EXPECT_EQ(decoded->message_class_id, "x");
  EXPECT_TRUE(decoded->message_data.empty());
}

TEST(GenericMessage, AcceptsEveryCapExactly) {
  // A 256-octet class id (length 257 with its NUL), 64 elements, and a body
  // padded with ignored octets to exactly the body cap.
  auto message = handshake_request();
  // A class id of length 257 is the largest accepted; the length-258 case below is refused.
  message.message_class_id = std::string(256, 'k');
  message.message_data.assign(kMaxMessageData, {.class_id = "c"});
  auto body = encode_generic_message(message);
  // The encoded body must be shorter than the cap, so the 0xEE padding proves that trailing octets
  // are ignored and that a body of exactly kMaxBodyBytes passes the size check.
  ASSERT_LT(body.size(), kMaxBodyBytes);
  body.resize(kMaxBodyBytes, 0xEE);
  const auto decoded = ParticipantGenericMessage::from_cdr_le(body);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
  EXPECT_EQ(*decoded, message);
}

struct Malformed {
  const char* name;
  std::vector<std::uint8_t> body;
  const char* text;
};

TEST(GenericMessage, RejectsEachMalformedBodyWithItsText) {
  // Wraps raw token octets as the only message data element after class id "c". The error text
  // then shows whether the failure came from the token decoder.
  const auto element_of = [](std::vector<std::uint8_t> token) {
    return fixed_part().string("c").u32(1).sequence(token).bytes();
  };
  auto over_cap = encode_generic_message(handshake_request());
  over_cap.resize(kMaxBodyBytes + 1, 0);
  auto identity_cut = fixed_part().bytes();
  // Sixteen GUID octets plus one: the sequence number cannot start until 24, past the end of the
  // input.
  identity_cut.resize(17);  // the alignment to 8 runs past the end
  auto sequence_cut = fixed_part().bytes();
  // Cuts the sequence number at 16 after four of its eight octets.
  sequence_cut.resize(20);
  auto guids_cut = fixed_part().bytes();
  // One octet short of the 96-octet fixed part.
  guids_cut.resize(95);

  // A class id of length 0 is refused here, while the token decoder accepts length 0 as the empty
  // text. A token error inside an element surfaces with the token's own text, not a
  // generic_message one.
  const std::vector<Malformed> cases{
      {"over the body cap", over_cap, "generic_message: payload exceeds DoS cap"},
      {"one octet", {0x00}, "generic_message: truncated"},
      {"identity GUID only, alignment past the end", identity_cut, "generic_message: truncated"},
      {"sequence number cut", sequence_cut, "generic_message: truncated"},
      {"endpoint GUIDs cut", guids_cut, "generic_message: truncated"},
      {"no class id", fixed_part().bytes(), "generic_message: truncated"},
      {"class id of length 0", fixed_part().u32(0).u32(0).bytes(), "generic_message: zero-length string (no NUL)"},
      {"class id of length 258", fixed_part().u32(258).fill(258, 0).u32(0).bytes(), "generic_message: string > cap"},
      {"class id past the end", fixed_part().u32(5).fill(3, 'a').bytes(), "generic_message: truncated"},
      {"class id without NUL", fixed_part().u32(2).fill(2, 'a').u32(0).bytes(),
       "generic_message: missing terminating NUL"},
      {"class id not UTF-8", fixed_part().u32(2).fill(1, 0xFF).fill(1, 0).u32(0).bytes(), "generic_message: non-utf8"},
      {"no message data count", fixed_part().string("abc").bytes(), "generic_message: truncated"},
      // Refused on the count alone, before any element is looked at.
      {"65 elements", fixed_part().string("c").u32(kMaxMessageData + 1).bytes(),
       "generic_message: message_data sequence too long"},
      {"element over its cap", fixed_part().string("c").u32(1).u32(kMaxOctetSeqBytes + 1).bytes(),
       "generic_message: octet_seq > cap"},
      {"element past the end", fixed_part().string("c").u32(1).u32(20).fill(19, 0).bytes(),
       "generic_message: truncated"},
      {"second element missing", fixed_part().string("c").u32(2).sequence(encode_token({})).bytes(),
       "generic_message: truncated"},
      {"element that is no token", element_of({0x01, 0x00}), "token: truncated u32"},
      {"token error inside an element", element_of(LeBytes().u32(2).fill(2, 'a').bytes()),
       "token: string missing trailing NUL"},
  };
  // ASSERT_FALSE ends the loop at the first case that decodes, with that case's name in the
  // failure.
  for (const auto& c : cases) {
    const auto decoded = ParticipantGenericMessage::from_cdr_le(c.body);
    ASSERT_FALSE(decoded.has_value()) << c.name;
    EXPECT_STREQ(decoded.error().text, c.text) << c.name;
  }
}

TEST(GenericMessage, ElementsAreReadAtFourOctetAlignmentAfterUnalignedTokens) {
  // A first element of 13 octets: the second element's length starts after
  // 3 octets of padding, and its token aligns from its own first octet.
  LeBytes first_token;
  // An empty class id, 0 properties and 0 binary properties make 12 octets; the extra 0x99 brings
  // the element to 13.
  first_token.u32(0).u32(0).u32(0);
  auto five = first_token.bytes();
  five.push_back(0x99);  // ignored tail of the token
  const auto body = fixed_part().string("c").u32(2).sequence(five).sequence(encode_token({.class_id = "z"})).bytes();
  const auto decoded = ParticipantGenericMessage::from_cdr_le(body);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().text;
  // A wrong alignment between the elements would misread the second length and either fail or
  // yield another class id.
  ASSERT_EQ(decoded->message_data.size(), 2u);
  EXPECT_EQ(decoded->message_data[1].class_id, "z");
}

}  // namespace
}  // namespace trellic_security::generic_message
