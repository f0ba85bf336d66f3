#include "crates/recorder/src/writer.hpp"

#include <gtest/gtest.h>

#include "crates/recorder/tests/memory_sink.hpp"

using namespace trellic_recorder;
using format::Frame;
using format::Header;
using test_support::MemorySinkState;
using writer::RecordWriter;

namespace {

const Header kOneByTwo{.participants = {{.name = "p"}},
                       .topics = {{.name = "a", .type_name = "A"}, {.name = "b", .type_name = "B"}}};

}  // namespace

TEST(RecordWriter, RefusesOutOfOrderRecordsAndIndicesOutsideTheTables) {
  auto state = std::make_shared<MemorySinkState>();
  RecordWriter writer(test_support::memory_sink(state));
  EXPECT_EQ(writer.write_frame(Frame{}).error().message(), "frame written before header");
  ASSERT_TRUE(writer.write_header(kOneByTwo));
  EXPECT_EQ(writer.write_header(kOneByTwo).error().message(), "header already written");
  const std::size_t header_size = state->bytes.size();

  struct Case {
    Frame frame;
    const char* message;
  };
  const Case refused[] = {
      {Frame{.participant_idx = 3}, "participant_idx 3 >= participant_count 1"},
      {Frame{.participant_idx = 1, .topic_idx = 9}, "participant_idx 1 >= participant_count 1"},
      {Frame{.topic_idx = 2}, "topic_idx 2 >= topic_count 2"},
  };
  for (const Case& c : refused) EXPECT_EQ(writer.write_frame(c.frame).error().message(), c.message);
  EXPECT_EQ(state->bytes.size(), header_size);
  EXPECT_EQ(writer.frames_written(), 0u);
  EXPECT_EQ(writer.bytes_written(), header_size);
}

TEST(RecordWriter, CountsOnlyWhatTheSinkAccepted) {
  auto state = std::make_shared<MemorySinkState>();
  RecordWriter writer(test_support::memory_sink(state));
  state->refusals_left = 1;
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
  EXPECT_EQ(writer.bytes_written(), header_size + 34 + 24);
  EXPECT_EQ(state->bytes.size(), writer.bytes_written());
}
