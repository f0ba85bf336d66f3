/*
 * Tests RecordWriter directly against the memory sink. The header must come first and only once,
 * and frame indices must fall inside the header's tables. frames_written, bytes_written and
 * frames_lost count only what the sink accepted. A second constructor argument turns on batching:
 * frames are held until their byte total reaches it, until flush, or until the writer is
 * destroyed.
 */
#include "trellic/recorder/writer.hpp"

#include <gtest/gtest.h>

#include "trellic/recorder/testing/memory_sink.hpp"

using namespace trellic_recorder;
using format::Frame;
using format::Header;
using test_support::MemorySinkState;
using writer::RecordWriter;

namespace {

// One participant and two topics, so participant index 0 and topic indices 0 and 1 are valid.
const Header kOneByTwo{.participants = {{.name = "p"}},
                       .topics = {{.name = "a", .type_name = "A"}, {.name = "b", .type_name = "B"}}};

}  // namespace

TEST(RecordWriter, RefusesOutOfOrderRecordsAndIndicesOutsideTheTables) {
  auto state = std::make_shared<MemorySinkState>();
  RecordWriter writer(test_support::memory_sink(state));
  // A frame is refused before any header, and so is a second header after one has been accepted.
  EXPECT_EQ(writer.write_frame(Frame{}).error().message(), "frame written before header");
  ASSERT_TRUE(writer.write_header(kOneByTwo));
  EXPECT_EQ(writer.write_header(kOneByTwo).error().message(), "header already written");
  const std::size_t header_size = state->bytes.size();

  struct Case {
    Frame frame;
    const char* message;
  };
  // The second case has both indices out of range and reports the participant, so participant_idx
  // is checked before topic_idx.
  const Case refused[] = {
      {Frame{.participant_idx = 3}, "participant_idx 3 >= participant_count 1"},
      {Frame{.participant_idx = 1, .topic_idx = 9}, "participant_idx 1 >= participant_count 1"},
      {Frame{.topic_idx = 2}, "topic_idx 2 >= topic_count 2"},
  };
  for (const Case& c : refused) EXPECT_EQ(writer.write_frame(c.frame).error().message(), c.message);
  // Refused frames write nothing, and bytes_written still counts the header.
  EXPECT_EQ(state->bytes.size(), header_size);
  EXPECT_EQ(writer.frames_written(), 0u);
  EXPECT_EQ(writer.bytes_written(), header_size);
}

TEST(RecordWriter, CountsOnlyWhatTheSinkAccepted) {
  auto state = std::make_shared<MemorySinkState>();
  RecordWriter writer(test_support::memory_sink(state));
  state->refusals_left = 1;
  // A refused header leaves the writer as if none was sent, so frames stay refused and the header
  // may be sent again.
  EXPECT_EQ(writer.write_header(kOneByTwo).error().message(), "io: disk on fire");
  EXPECT_EQ(writer.write_frame(Frame{}).error().message(), "frame written before header");
  ASSERT_TRUE(writer.write_header(kOneByTwo));
  const std::uint64_t header_size = state->bytes.size();
  EXPECT_EQ(writer.bytes_written(), header_size);

  ASSERT_TRUE(writer.write_frame(Frame{.topic_idx = 1, .payload = std::vector<std::uint8_t>(10, 7)}));
  state->refusals_left = 1;
  EXPECT_EQ(writer.write_frame(Frame{.payload = {1}}).error().message(), "io: disk on fire");
  ASSERT_TRUE(writer.write_frame(Frame{}));
  EXPECT_EQ(writer.frames_written(), 2u);
  // The 10-byte frame encodes to 34 and the empty one to 24; the refused one-byte frame (25 bytes)
  // is not counted.
  EXPECT_EQ(writer.bytes_written(), header_size + 34 + 24);
  EXPECT_EQ(state->bytes.size(), writer.bytes_written());
}

// A batched writer holds frames until the batch is full or flushed; a batch
// the sink refuses is retried frame by frame, so only the frames the sink
// cannot take are lost; and a batch the sink throws on is never written
// twice.
TEST(RecordWriter, BatchesFramesAndLosesOnlyWhatTheSinkRefuses) {
  auto state = std::make_shared<MemorySinkState>();
  RecordWriter writer(test_support::memory_sink(state), 64);
  ASSERT_TRUE(writer.write_header(kOneByTwo));
  const std::uint64_t header_size = state->bytes.size();
  const Frame ten_bytes{.payload = std::vector<std::uint8_t>(10, 7)};  // 34 bytes encoded

  ASSERT_TRUE(writer.write_frame(ten_bytes));
  EXPECT_EQ(state->bytes.size(), header_size);
  EXPECT_EQ(writer.frames_written(), 0u);
  // 34 + 34 = 68 reaches the 64-byte threshold, so both frames are written together.
  ASSERT_TRUE(writer.write_frame(ten_bytes));  // 68 >= 64: out it goes
  EXPECT_EQ(state->bytes.size(), header_size + 68);
  ASSERT_TRUE(writer.write_frame(ten_bytes));
  ASSERT_TRUE(writer.flush());
  ASSERT_TRUE(writer.flush());  // nothing left: no write
  EXPECT_EQ(writer.frames_written(), 3u);
  EXPECT_EQ(writer.bytes_written(), header_size + 3 * 34);
  EXPECT_EQ(state->bytes.size(), writer.bytes_written());

  // The batch and then its first frame are refused; the second frame fits.
  ASSERT_TRUE(writer.write_frame(Frame{.payload = std::vector<std::uint8_t>(10, 1)}));
  // The 68-byte batch is refused; retried frame by frame, its first frame is refused and the
  // second written, so one frame is lost and the sink ends with byte 2.
  state->refusals_left = 2;
  EXPECT_EQ(writer.write_frame(Frame{.payload = std::vector<std::uint8_t>(10, 2)}).error().message(),
            "io: disk on fire");
  EXPECT_EQ(writer.frames_lost(), 1u);
  EXPECT_EQ(state->bytes.back(), 2);

  ASSERT_TRUE(writer.write_frame(Frame{.payload = {3}}));
  state->throw_next = true;
  // The batch holding {3} is cleared by the throw: the sink ends with four ten-byte frames plus
  // the 25-byte {4} frame, and {3} never appears.
  EXPECT_THROW((void)writer.flush(), std::runtime_error);
  ASSERT_TRUE(writer.write_frame(Frame{.payload = {4}}));
  ASSERT_TRUE(writer.flush());
  EXPECT_EQ(writer.frames_written(), 5u);
  EXPECT_EQ(state->bytes.size(), header_size + 4 * 34 + 25);
  EXPECT_EQ(state->bytes.back(), 4);
}

// What is still batched when the writer goes reaches the sink.
TEST(RecordWriter, WritesItsBatchWhenDestroyed) {
  auto state = std::make_shared<MemorySinkState>();
  {
    RecordWriter writer(test_support::memory_sink(state), 1024);
    ASSERT_TRUE(writer.write_header(kOneByTwo));
    ASSERT_TRUE(writer.write_frame(Frame{.payload = {9}}));
  }
  // The destructor wrote the batched frame, so the sink's last byte is its payload.
  EXPECT_EQ(state->bytes.back(), 9);
}
