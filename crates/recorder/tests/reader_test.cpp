/*
 * Tests RecordReader on malformed, cut, older-version and randomly generated recordings. Helpers
 * build byte vectors from a header and frames and then append, cut or overwrite bytes, and
 * first_error runs a reader to the end and keeps only the first error. The cases compare both the
 * error value and its message text. The tests check that a length above the largest payload is
 * refused before its bytes are looked for, that every cut off a frame boundary reports truncation,
 * and that RecordWriter output reads back frame for frame.
 */
#include "trellic/recorder/reader.hpp"

#include <gtest/gtest.h>

#include <random>

#include "trellic/recorder/writer.hpp"
#include "trellic/recorder/testing/memory_sink.hpp"

using namespace trellic_recorder;
using format::Frame;
using format::Header;
using format::SampleKind;
using reader::ReadError;
using reader::RecordReader;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes encode(const Header& header, const std::vector<Frame>& frames) {
  Bytes out;
  header.write(out);
  for (const Frame& frame : frames) frame.write(out);
  return out;
}

Bytes with(Bytes bytes, std::initializer_list<std::uint8_t> tail) {
  bytes.insert(bytes.end(), tail);
  return bytes;
}

// drop must not exceed the size.
Bytes cut(Bytes bytes, std::size_t drop) {
  bytes.resize(bytes.size() - drop);
  return bytes;
}

// at plus the number of values must stay within bytes.
Bytes patched(Bytes bytes, std::size_t at, std::initializer_list<std::uint8_t> values) {
  std::copy(values.begin(), values.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  return bytes;
}

// Empty tables, so kEmpty encodes to the 24 fixed bytes.
const Header kEmpty{.time_base = 7};
const Header kOneEach{.participants = {{.name = "pp"}}, .topics = {{.name = "nm", .type_name = "ty"}}};
// kOneEach: 24 fixed, guid at 24, name length at 40, name at 44, type name
// length at 46, type name at 50, name length at 52, name at 56, end at 58.
constexpr std::size_t kOneEachSize = 58;

// Reads the header and every frame; the first error, or nothing.
std::optional<ReadError> first_error(const Bytes& bytes) {
  RecordReader reader(bytes);
  auto header = reader.parse_header();
  if (!header) return header.error();
  while (true) {
    auto frame = reader.next_frame_view();
    if (!frame) return frame.error();
    // An empty optional means the input ended cleanly at a frame boundary.
    if (!*frame) return std::nullopt;
  }
}

}  // namespace

TEST(RecordReader, ReportsTheFirstProblemOfEveryMalformedInput) {
  // 24 bytes: magic at 0, version at 4, time base at 8, participant count at 16, topic count at
  // 20. cut 17 leaves 7, that is the magic and 3 version bytes. cut 9 leaves 15, 7 of them for the
  // time base. cut 8 ends exactly at the participant count, and cut 1 leaves 3 of the topic count.
  const Bytes empty_file = encode(kEmpty, {});
  // 51 bytes: the header and a 27-byte frame of 1 + 8 timestamp + 4 + 4 indices + 1 kind + 2
  // encapsulation + 4 length + 3 payload. So the kind sits at 24 + 17, cut 17 leaves 1
  // participant-index byte, cut 12 leaves 2 topic-index bytes, cut 10 ends before the kind, cut 8
  // leaves 1 encapsulation byte, cut 4 leaves 3 length bytes, and cut 1 leaves 2 of the 3 payload
  // bytes.
  const Bytes one_frame = encode(kEmpty, {Frame{.payload = {1, 2, 3}}});
  const Bytes one_each = encode(kOneEach, {});
  ASSERT_EQ(one_each.size(), kOneEachSize);
  Bytes many_participants = encode(kEmpty, {});
  // The participant count becomes 0xFFFFFFFF with nothing after it, so the reader stops at the
  // first guid with 0 bytes left.
  many_participants[16] = many_participants[17] = many_participants[18] = many_participants[19] = 0xFF;
  // A complete frame header that claims a 100-byte payload, followed by only 40 bytes.
  Bytes short_payload =
      with(empty_file, {'F', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 100, 0, 0, 0});
  short_payload.resize(short_payload.size() + 40);

  struct Case {
    const char* name;
    Bytes bytes;
    ReadError expected;
    const char* message;
  };
  // One_each cuts against its 58 bytes: 20 leaves 38, which is 14 guid bytes. 16 leaves 42, which
  // is 2 length bytes at 40. 13 leaves 45, which is 1 of the 2 name bytes. 7 leaves 51, which is 1
  // type-name byte. 6 ends at the topic name length at 52. The "sample kind 3" case cuts 7 more
  // bytes, leaving 20 frame bytes, so the kind is refused before any length is needed.
  const Case cases[] = {
      {"empty file", {}, ReadError::truncated("magic", 4, 0), "truncated at magic: need 4 bytes, have 0"},
      {"three magic bytes", {'T', 'R', 'L'}, ReadError::truncated("magic", 4, 3),
       "truncated at magic: need 4 bytes, have 3"},
      {"foreign magic", {'T', 'R', 'L', 'X', 1, 0, 0, 0}, ReadError::bad_magic(), "bad file magic (not a trlcrec)"},
      {"no version", cut(empty_file, 17), ReadError::truncated("version", 4, 3),
       "truncated at version: need 4 bytes, have 3"},
      {"version 3", patched(empty_file, 4, {3}), ReadError::unsupported_version(3), "unsupported trlcrec version: 3"},
      {"version 4294967295", patched(empty_file, 4, {0xFF, 0xFF, 0xFF, 0xFF}),
       ReadError::unsupported_version(4294967295u), "unsupported trlcrec version: 4294967295"},
      {"short time base", cut(empty_file, 9), ReadError::truncated("time_base", 8, 7),
       "truncated at time_base: need 8 bytes, have 7"},
      {"no participant count", cut(empty_file, 8), ReadError::truncated("participant_count", 4, 0),
       "truncated at participant_count: need 4 bytes, have 0"},
      {"short topic count", cut(empty_file, 1), ReadError::truncated("topic_count", 4, 3),
       "truncated at topic_count: need 4 bytes, have 3"},
      {"huge participant count", many_participants, ReadError::truncated("participant_guid", 16, 0),
       "truncated at participant_guid: need 16 bytes, have 0"},
      {"short guid", cut(one_each, 20), ReadError::truncated("participant_guid", 16, 14),
       "truncated at participant_guid: need 16 bytes, have 14"},
      {"short participant name length", cut(one_each, 16), ReadError::truncated("participant_name", 4, 2),
       "truncated at participant_name: need 4 bytes, have 2"},
      {"short participant name", cut(one_each, 13), ReadError::truncated("participant_name", 2, 1),
       "truncated at participant_name: need 2 bytes, have 1"},
      {"participant name not utf-8", patched(one_each, 44, {0xC3, 0x28}), ReadError::invalid_utf8("participant_name"),
       "invalid utf-8 in participant_name"},
      {"short type name", cut(one_each, 7), ReadError::truncated("topic_type_name", 2, 1),
       "truncated at topic_type_name: need 2 bytes, have 1"},
      {"type name not utf-8", patched(one_each, 50, {0xED, 0xA0}), ReadError::invalid_utf8("topic_type_name"),
       "invalid utf-8 in topic_type_name"},
      {"no topic name length", cut(one_each, 6), ReadError::truncated("topic_name", 4, 0),
       "truncated at topic_name: need 4 bytes, have 0"},
      {"topic name length past the end", patched(one_each, 52, {0xFF, 0xFF, 0xFF, 0xFF}),
       ReadError::truncated("topic_name", 4294967295u, 2), "truncated at topic_name: need 4294967295 bytes, have 2"},
      {"topic name with byte FF", patched(one_each, 56, {'n', 0xFF}), ReadError::invalid_utf8("topic_name"),
       "invalid utf-8 in topic_name"},
      {"stray zero byte", with(one_frame, {0x00}), ReadError::bad_frame_magic(0x00),
       "expected frame-magic 'F', got 0x00"},
      {"stray byte AB", with(empty_file, {0xAB, 'F'}), ReadError::bad_frame_magic(0xAB),
       "expected frame-magic 'F', got 0xab"},
      {"stray F", with(one_frame, {'F'}), ReadError::truncated("frame_timestamp", 8, 0),
       "truncated at frame_timestamp: need 8 bytes, have 0"},
      {"short participant index", cut(one_frame, 17), ReadError::truncated("frame_participant_idx", 4, 1),
       "truncated at frame_participant_idx: need 4 bytes, have 1"},
      {"short topic index", cut(one_frame, 12), ReadError::truncated("frame_topic_idx", 4, 2),
       "truncated at frame_topic_idx: need 4 bytes, have 2"},
      {"no sample kind", cut(one_frame, 10), ReadError::truncated("frame_sample_kind", 1, 0),
       "truncated at frame_sample_kind: need 1 bytes, have 0"},
      {"short encapsulation", cut(one_frame, 8), ReadError::truncated("frame_encapsulation", 2, 1),
       "truncated at frame_encapsulation: need 2 bytes, have 1"},
      {"sample kind 3, even without a length after it", cut(patched(one_frame, 24 + 17, {3}), 7),
       ReadError::unknown_sample_kind(3), "unknown sample-kind byte 3"},
      {"sample kind 255", patched(one_frame, 24 + 17, {255}), ReadError::unknown_sample_kind(255),
       "unknown sample-kind byte 255"},
      {"short payload length", cut(one_frame, 4), ReadError::truncated("frame_payload_len", 4, 3),
       "truncated at frame_payload_len: need 4 bytes, have 3"},
      {"payload of 100 with 40 left", short_payload, ReadError::truncated("frame_payload", 100, 40),
       "truncated at frame_payload: need 100 bytes, have 40"},
      {"one payload byte short", cut(one_frame, 1), ReadError::truncated("frame_payload", 3, 2),
       "truncated at frame_payload: need 3 bytes, have 2"},
  };
  for (const Case& c : cases) {
    const auto error = first_error(c.bytes);
    ASSERT_TRUE(error) << c.name;
    // The message is printed beside the mismatch so a wrong kind is easy to read.
    EXPECT_EQ(*error, c.expected) << c.name << ": " << error->message();
    EXPECT_EQ(error->message(), c.message) << c.name;
  }
}

// A frame may be as large as the largest sample; a longer length fails
// before its bytes are looked for, whether the frame is handed out whole or
// only its fields are wanted (inspect, dump): the length is damage, not a
// file cut short.
TEST(RecordReader, RefusesAPayloadBeyondTheLargestSampleBeforeReadingIt) {
  constexpr auto kMax = static_cast<std::uint32_t>(format::kMaxPayloadBytes);
  // Two lengths at or below the limit and three above it, the first just past it.
  for (const std::uint32_t length : {60u << 20, kMax, kMax + 1, 0x7FFFFFFFu, 0xFFFFFFF0u}) {
    // One frame with an empty payload, its length then patched; 3 bytes follow.
    Bytes lying = with(encode(kOneEach, {Frame{}}), {1, 2, 3});
    // The payload length sits 20 bytes into the frame, after magic, timestamp, both indices, kind
    // and encapsulation; it is written little-endian.
    for (int i = 0; i < 4; ++i) lying[kOneEachSize + 20 + i] = static_cast<std::uint8_t>(length >> (8 * i));
    RecordReader views(lying);
    ASSERT_TRUE(views.parse_header());
    // At or below the limit, a length is an ordinary truncation with the 3 appended bytes
    // available. Above it, the length is refused as too large.
    const ReadError expected = length <= kMax ? ReadError::truncated("frame_payload", length, 3)
                                              : ReadError::payload_too_large(length);
    EXPECT_EQ(views.next_frame_view().error(), expected) << length;
    RecordReader infos(lying);
    ASSERT_TRUE(infos.parse_header());
    EXPECT_EQ(infos.next_frame_info().error(), expected) << length;
    RecordReader listed(lying);
    ASSERT_TRUE(listed.parse_header());
    // All three ways of reading frames must report the same error.
    EXPECT_EQ(listed.for_each_frame_info([](const auto&) { return true; }).error(), expected) << length;
  }
  EXPECT_EQ(ReadError::payload_too_large(0x7FFFFFFFu).message(),
            "frame_payload_len 2147483647 exceeds the largest sample (67174400 bytes)");
  EXPECT_EQ(ReadError::payload_too_large(0xFFFFFFF0u).message(),
            "frame_payload_len 4294967280 exceeds the largest sample (67174400 bytes)");
}

TEST(RecordReader, EveryCutIsCleanAtAFrameBoundaryAndTruncatedElsewhere) {
  const std::vector<Frame> frames = {Frame{.timestamp = 1, .payload = {9, 9}}, Frame{.timestamp = 2}};
  const Bytes whole = encode(kOneEach, frames);
  // The header ends at 58, the first frame adds 24 fixed bytes and 2 payload bytes, and the last
  // boundary is the whole file.
  const std::size_t boundaries[] = {kOneEachSize, kOneEachSize + 26, whole.size()};
  // Every length from 0 up to the whole file, both ends included.
  for (std::size_t length = 0; length <= whole.size(); ++length) {
    const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    const auto error = first_error(prefix);
    if (std::find(std::begin(boundaries), std::end(boundaries), length) != std::end(boundaries)) {
      EXPECT_FALSE(error) << length << ": " << error->message();
    } else {
      ASSERT_TRUE(error) << length;
      EXPECT_EQ(error->kind, reader::ReadErrorKind::Truncated) << length << ": " << error->message();
    }
  }
}

// Frames of versions 0 and 1 have no encapsulation field: the payload length
// follows the sample kind.
TEST(RecordReader, ReadsVersionsZeroOneAndTwoAndKeepsIndicesUnchecked) {
  const Header header{.participants = {{.name = "p"}}, .topics = {{.name = "t", .type_name = "T"}}, .time_base = -9};
  const Frame frame{.timestamp = -3, .participant_idx = 7, .topic_idx = 0xFFFFFFFF,
                    .sample_kind = SampleKind::NotAliveUnregistered, .encapsulation = {0x00, 0x01},
                    .payload = {4, 5}};
  for (std::uint8_t version : {0, 1, 2}) {
    Bytes bytes = patched(encode(header, {frame}), 4, {version});
    // From the end: 2 payload bytes, 4 length bytes, then the 2 encapsulation bytes.
    const std::size_t encapsulation_at = bytes.size() - 2 - 4 - 2;
    // Versions 0 and 1 lose those two bytes, as their frames have no such field.
    if (version < 2) bytes.erase(bytes.begin() + encapsulation_at, bytes.begin() + encapsulation_at + 2);
    RecordReader reader(bytes);
    EXPECT_EQ(reader.parse_header().value(), header);
    EXPECT_EQ(reader.version(), version);
    const auto view = reader.next_frame_view().value().value();
    EXPECT_EQ(view.timestamp, -3);
    EXPECT_EQ(view.participant_idx, 7u);
    // Index 0xFFFFFFFF with one topic still reads back: the reader does not check it against the
    // tables.
    EXPECT_EQ(view.topic_idx, 0xFFFFFFFFu);
    EXPECT_EQ(view.sample_kind, SampleKind::NotAliveUnregistered);
    EXPECT_EQ(view.encapsulation, version < 2 ? std::nullopt : std::optional(frame.encapsulation));
    EXPECT_EQ(view.payload.data(), bytes.data() + bytes.size() - 2);  // a view, not a copy
    // Past the end, every further call keeps returning an empty optional.
    for (int again = 0; again < 2; ++again) EXPECT_EQ(reader.next_frame_view().value(), std::nullopt);
  }
}

TEST(RecordReader, ReadsBackManyFramesOfRandomSizes) {
  std::mt19937_64 random(20240611);
  Header header{.participants = {{.name = "recorder-bridge"}, {.name = "zwei"}},
                .topics = {{.name = "a", .type_name = "A"}, {.name = "b", .type_name = "B::C"}},
                .time_base = static_cast<std::int64_t>(random())};
  std::vector<Frame> frames;
  for (int i = 0; i < 2000; ++i) {
    Frame frame{.timestamp = static_cast<std::int64_t>(random()),
                .participant_idx = static_cast<std::uint32_t>(random() % 2),
                .topic_idx = static_cast<std::uint32_t>(random() % 2),
                .sample_kind = static_cast<SampleKind>(random() % 3)};
    // Mostly small payloads, now and then a large one.
    const std::size_t size = random() % 10 == 0 ? random() % 70000 : random() % 64;
    frame.payload.resize(size);
    for (auto& byte : frame.payload) byte = static_cast<std::uint8_t>(random());
    frames.push_back(std::move(frame));
  }
  auto state = std::make_shared<test_support::MemorySinkState>();
  writer::RecordWriter writer(test_support::memory_sink(state));
  ASSERT_TRUE(writer.write_header(header));
  for (const Frame& frame : frames) ASSERT_TRUE(writer.write_frame(frame));

  RecordReader reader(state->bytes);
  EXPECT_EQ(reader.parse_header().value(), header);
  for (const Frame& expected : frames) {
    const auto view = reader.next_frame_view().value().value();
    const Frame read{view.timestamp, view.participant_idx, view.topic_idx, view.sample_kind,
                     view.encapsulation.value(), Bytes(view.payload.begin(), view.payload.end())};
    ASSERT_EQ(read, expected);
  }
  // Once all 2000 frames are read, the reader reports a clean end.
  EXPECT_EQ(reader.next_frame_view().value(), std::nullopt);
}

TEST(RecordReader, ReadsFieldsOnTheirOwn) {
  // A u32 length of 3 with "abc", a u32 of 5, then only two bytes.
  const Bytes bytes = {3, 0, 0, 0, 'a', 'b', 'c', 5, 0, 0, 0, 'x', 0xFF};
  RecordReader reader(bytes);
  EXPECT_EQ(reader.read_string("first").value(), "abc");
  EXPECT_EQ(reader.read_u32("count").value(), 5u);
  // The last read needs 4 bytes and finds 2.
  EXPECT_EQ(reader.read_u32("count").error(), ReadError::truncated("count", 4, 2));
}
