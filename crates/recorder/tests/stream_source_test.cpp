#include "trellic/recorder/stream_source.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "trellic/recorder/reader.hpp"

using namespace trellic_recorder;
using format::Frame;
using format::Header;
using reader::FrameInfo;
using reader::ReadError;
using reader::RecordReader;
using stream_source::StreamSource;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::size_t kChunk = StreamSource::kChunkBytes;

// A pipe whose far end a thread fills with `bytes` in writes of `piece`
// bytes, then closes: reads return whatever part has arrived.
class FedPipe {
 public:
  FedPipe(const Bytes& bytes, std::size_t piece) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    read_end_ = trellic_foundation::unique_fd::UniqueFd(ends[0]);
    feeder_ = std::jthread([bytes, piece, fd = trellic_foundation::unique_fd::UniqueFd(ends[1])] {
      // A reader that stops early makes the write fail, not the test end.
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd.get(), bytes.data() + at, std::min(piece, bytes.size() - at));
        if (n <= 0) return;  // the reader went away
        at += static_cast<std::size_t>(n);
      }
    });
  }
  trellic_foundation::unique_fd::UniqueFd take_read_end() { return std::move(read_end_); }

 private:
  trellic_foundation::unique_fd::UniqueFd read_end_;
  std::jthread feeder_;
};

struct Outcome {
  std::optional<Header> header;
  std::vector<Frame> frames;  // with views: the payload; with infos: empty
  std::vector<std::uint32_t> payload_lens;
  std::optional<ReadError> error;
  std::size_t largest_capacity = 0;  // of the stream source, after any call
  friend bool operator==(const Outcome& a, const Outcome& b) {
    return a.header == b.header && a.frames == b.frames && a.payload_lens == b.payload_lens && a.error == b.error;
  }
};

// Whole frames, their fields one call a frame, or their fields in one pass.
enum class Frames { Views, Infos, Pass };

// The header and every frame up to the end or the first error; `source`,
// when given, is the stream the reader pulls from.
Outcome read_all(RecordReader reader, Frames frames, const StreamSource* source = nullptr) {
  Outcome out;
  auto note_capacity = [&] {
    if (source != nullptr) out.largest_capacity = std::max(out.largest_capacity, source->capacity());
  };
  auto header = reader.parse_header();
  note_capacity();
  if (!header) {
    out.error = header.error();
    return out;
  }
  out.header = *header;
  auto add_info = [&](const FrameInfo& info) {
    out.frames.push_back(
        {info.timestamp, info.participant_idx, info.topic_idx, info.sample_kind, info.encapsulation.value(), {}});
    out.payload_lens.push_back(info.payload_len);
  };
  if (frames == Frames::Pass) {
    auto passed = reader.for_each_frame_info([&](const FrameInfo& info) {
      note_capacity();
      add_info(info);
      return true;
    });
    note_capacity();
    if (!passed) out.error = passed.error();
    return out;
  }
  while (true) {
    if (frames == Frames::Views) {
      auto frame = reader.next_frame_view();
      note_capacity();
      if (!frame) return out.error = frame.error(), out;
      if (!*frame) return out;
      const auto& view = **frame;
      out.frames.push_back({view.timestamp, view.participant_idx, view.topic_idx, view.sample_kind,
                            view.encapsulation.value(), Bytes(view.payload.begin(), view.payload.end())});
      out.payload_lens.push_back(static_cast<std::uint32_t>(view.payload.size()));
    } else {
      auto frame = reader.next_frame_info();
      note_capacity();
      if (!frame) return out.error = frame.error(), out;
      if (!*frame) return out;
      add_info(**frame);
    }
  }
}

Outcome read_piped(const Bytes& bytes, std::size_t piece, Frames frames) {
  FedPipe pipe(bytes, piece);
  StreamSource source(pipe.take_read_end());
  return read_all(RecordReader(source), frames, &source);
}

Bytes recording(const std::vector<std::size_t>& payload_sizes) {
  const Header header{.participants = {{.name = "p"}}, .topics = {{.name = "t", .type_name = "T"}}, .time_base = 3};
  Bytes out;
  header.write(out);
  std::int64_t timestamp = 0;
  for (std::size_t size : payload_sizes) {
    Frame frame{.timestamp = ++timestamp, .payload = Bytes(size, static_cast<std::uint8_t>(timestamp))};
    frame.write(out);
  }
  return out;
}

}  // namespace

// Frames on both sides of the chunk size, so fields and payloads straddle
// chunk ends and one payload needs more room than a chunk; the pipe hands
// them over in pieces of every size.
TEST(StreamSource, ReadsWhatTheMemoryReaderReadsAtEveryKindOfCut) {
  const Bytes whole = recording({0, 5, kChunk - 40, 17, kChunk * 3 + 1, 9, 0});
  const std::size_t lengths[] = {whole.size(), 0, 3, 30, 40, 52, 60, 70, kChunk - 1, kChunk, kChunk + 1,
                                 whole.size() - 70, whole.size() - 31, whole.size() - 1};
  for (std::size_t length : lengths) {
    const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    for (Frames frames : {Frames::Views, Frames::Infos, Frames::Pass}) {
      const Outcome from_memory = read_all(RecordReader(prefix), frames);
      for (std::size_t piece : {std::size_t{1000}, std::size_t{64 * 1024}, kChunk + 3}) {
        EXPECT_EQ(read_piped(prefix, piece, frames), from_memory)
            << length << " bytes in pieces of " << piece << ", read as " << static_cast<int>(frames);
      }
      if (length == whole.size()) {
        EXPECT_FALSE(from_memory.error) << from_memory.error->message();
        EXPECT_EQ(from_memory.frames.size(), 7u);
      }
    }
  }
}

// Memory follows the frame being read, never the input's length: a long
// stream of small frames stays within one chunk; a large frame takes room
// for itself only while it is read (and none when only its length is
// wanted); a length the input does not back costs nothing.
TEST(StreamSource, HoldsNoMoreThanTheFrameBeingRead) {
  std::vector<std::size_t> small(20000, 1000);  // about 20 MB
  const Bytes long_stream = recording(small);
  const Outcome long_read = read_piped(long_stream, 64 * 1024, Frames::Views);
  EXPECT_FALSE(long_read.error);
  EXPECT_EQ(long_read.frames.size(), small.size());
  EXPECT_EQ(long_read.largest_capacity, kChunk);

  const std::size_t large = 4 * kChunk + 5;
  {
    std::vector<std::size_t> sizes(2000, 1000);
    sizes.insert(sizes.begin(), large);
    FedPipe pipe(recording(sizes), 64 * 1024);
    StreamSource source(pipe.take_read_end());
    RecordReader reader(source);
    ASSERT_TRUE(reader.parse_header());
    EXPECT_EQ(reader.next_frame_view().value()->payload.size(), large);
    EXPECT_GE(source.capacity(), large);
    EXPECT_LE(source.capacity(), 2 * large);
    for (std::size_t i = 1; i < sizes.size(); ++i) ASSERT_EQ(reader.next_frame_view().value()->payload.size(), 1000u);
    EXPECT_EQ(reader.next_frame_view().value(), std::nullopt);
    EXPECT_EQ(source.capacity(), kChunk);
  }
  const Outcome passed_over = read_piped(recording({large, 10}), 64 * 1024, Frames::Infos);
  EXPECT_EQ(passed_over.payload_lens, (std::vector<std::uint32_t>{static_cast<std::uint32_t>(large), 10}));
  EXPECT_EQ(passed_over.largest_capacity, kChunk);

  Bytes lying = recording({100});
  std::fill_n(lying.end() - 104, 4, 0xFF);  // the payload length
  for (Frames frames : {Frames::Views, Frames::Infos}) {
    const Outcome outcome = read_piped(lying, 64 * 1024, frames);
    EXPECT_EQ(outcome.error, ReadError::payload_too_large(0xFFFFFFFFu));
    EXPECT_EQ(outcome.largest_capacity, kChunk);
  }
}

// A payload length beyond the largest sample fails as soon as it is read,
// while the writer keeps the pipe open and its bytes keep coming: nothing
// waits for them or holds them.
TEST(StreamSource, APayloadBeyondTheLargestSampleFailsWithoutWaitingForIt) {
  Bytes fields = recording({0});
  std::fill_n(fields.end() - 4, 4, 0xFF);
  fields[fields.size() - 4] = 0xF0;  // 0xFFFFFFF0
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  trellic_foundation::unique_fd::UniqueFd write_end(ends[1]);
  fields.resize(fields.size() + 4096, 0);
  ASSERT_EQ(::write(write_end.get(), fields.data(), fields.size()), static_cast<ssize_t>(fields.size()));
  StreamSource source{trellic_foundation::unique_fd::UniqueFd(ends[0])};
  RecordReader reader(source);
  ASSERT_TRUE(reader.parse_header());
  EXPECT_EQ(reader.next_frame_view().error(), ReadError::payload_too_large(0xFFFFFFF0u));
  EXPECT_EQ(source.capacity(), kChunk);
}
