/*
 * Checks the exact bytes that the header and frame encoders produce against hand-written tables,
 * and the mapping between sample-kind bytes and names. Each encoding is written into a buffer that
 * already holds one marker byte, so every case also shows that encoders append and leave earlier
 * bytes alone.
 */
#include "trellic/recorder/format.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace trellic_recorder::format;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

}  // namespace

TEST(Format, HeaderEncodings) {
  Guid counting{};
  // Byte i of this guid is i, so a guid that is moved or reversed shows up in the comparison.
  for (std::size_t i = 0; i < counting.size(); ++i) counting[i] = static_cast<std::uint8_t>(i);
  struct Case {
    const char* name;
    Header header;
    Bytes expected;
  };
  const Case cases[] = {
      {"empty tables",
       Header{.time_base = 0x0102030405060708},
       {'T', 'R', 'L', 'C', 2, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"what the bridge writes for one topic",
       Header{.participants = {{.name = "recorder-bridge"}}, .topics = {{.name = "chatter", .type_name = "Str"}},
              .time_base = -1},
       concat({text("TRLC"), {2, 0, 0, 0}, Bytes(8, 0xFF), {1, 0, 0, 0, 1, 0, 0, 0},
               Bytes(16, 0), {15, 0, 0, 0}, text("recorder-bridge"),
               {3, 0, 0, 0}, text("Str"), {7, 0, 0, 0}, text("chatter")})},
      {"tables in list order, empty strings",
       Header{.participants = {{.name = "a", .guid = counting}, {.name = ""}},
              .topics = {{.name = "t1", .type_name = ""}, {.name = "", .type_name = "T2"}},
              .time_base = 5},
       concat({text("TRLC"), {2, 0, 0, 0}, {5, 0, 0, 0, 0, 0, 0, 0}, {2, 0, 0, 0, 2, 0, 0, 0},
               Bytes(counting.begin(), counting.end()), {1, 0, 0, 0, 'a'}, Bytes(16, 0), {0, 0, 0, 0},
               {0, 0, 0, 0}, {2, 0, 0, 0}, text("t1"), {2, 0, 0, 0}, text("T2"), {0, 0, 0, 0}})},
  };
  for (const Case& c : cases) {
    Bytes out{0xAA};  // encoders only append
    c.header.write(out);
    // The expected bytes are compared after the marker, which must come through unchanged.
    EXPECT_EQ(out, concat({{0xAA}, c.expected})) << c.name;
  }
  Bytes bridge;
  cases[1].header.write(bridge);
  // 77 = 24 fixed + 16 guid + 4 + 15 for the participant name + 4 + 3 for the type name + 4 + 7
  // for the topic name.
  EXPECT_EQ(bridge.size(), 77u);
}

TEST(Format, FrameEncodings) {
  struct Case {
    const char* name;
    Frame frame;
    Bytes expected;
  };
  const Case cases[] = {
      {"worked example: the encapsulation after the kind",
       Frame{.timestamp = 1000, .payload = {1, 2, 3}},
       {0x46, 0xE8, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x07, 3, 0, 0, 0, 1, 2, 3}},
      {"empty payload, negative timestamp, all fields set",
       Frame{.timestamp = -1, .participant_idx = 0x01020304, .topic_idx = 7,
             .sample_kind = SampleKind::NotAliveUnregistered, .encapsulation = {0x00, 0x01}},
       {0x46, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1, 7, 0, 0, 0, 2, 0x00, 0x01, 0, 0, 0, 0}},
      {"disposed, big-endian CDR",
       Frame{.timestamp = 0, .sample_kind = SampleKind::NotAliveDisposed, .encapsulation = {0x00, 0x00},
             .payload = {0x46}},
       {0x46, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x00, 0x00, 1, 0, 0, 0, 0x46}},
  };
  for (const Case& c : cases) {
    Bytes out{0xAA};
    c.frame.write(out);
    EXPECT_EQ(out, concat({{0xAA}, c.expected})) << c.name;
    // encoded_size must equal the bytes written, because the writer reserves its batch buffer with
    // it.
    EXPECT_EQ(c.frame.encoded_size(), c.expected.size()) << c.name;
  }
}

TEST(Format, SampleKindBytesAndNames) {
  EXPECT_EQ(sample_kind_from_byte(0), SampleKind::Alive);
  EXPECT_EQ(sample_kind_from_byte(1), SampleKind::NotAliveDisposed);
  EXPECT_EQ(sample_kind_from_byte(2), SampleKind::NotAliveUnregistered);
  // Bytes past the known kinds map to nullopt; this is checked at the first unknown byte and at
  // the top of the range.
  EXPECT_EQ(sample_kind_from_byte(3), std::nullopt);
  EXPECT_EQ(sample_kind_from_byte(255), std::nullopt);
  EXPECT_EQ(sample_kind_name(SampleKind::Alive), "Alive");
  EXPECT_EQ(sample_kind_name(SampleKind::NotAliveDisposed), "NotAliveDisposed");
  EXPECT_EQ(sample_kind_name(SampleKind::NotAliveUnregistered), "NotAliveUnregistered");
}
