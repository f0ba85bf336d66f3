/*
 * Tests RecordingSession, which turns samples keyed by topic and writer guid into frames placed
 * against the header's participant and topic tables, and hands them to a RecordWriter. Each test
 * builds a session over an in-memory sink whose shared state can refuse writes, throw or fail its
 * close on demand. It then reads the sink's bytes back through read_back to check the header, the
 * frames and the SessionStats. The header goes out lazily: with the first record, or with a flush
 * or close when no sample came. The last test swaps the memory sink for a real file under a
 * lowered file size limit.
 */
#include "trellic/recorder/session.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

#include "trellic/recorder/reader.hpp"
#include "trellic/recorder/testing/memory_sink.hpp"

using namespace trellic_recorder;
using format::EncapsulationId;
using format::Guid;
using format::Header;
using format::SampleKind;
using reader::RecordReader;
using session::RecordingSession;
using session::SessionStats;
using session::TopicKey;
using test_support::MemorySinkState;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The header's time base: a capture at kBase + n is stored as frame timestamp n.
constexpr std::int64_t kBase = 1'700'000'000'000'000'000;
// The guid of the header's only participant; frames from it land at participant index 0.
const Guid kBridge{};
// Topic keys match the header's topics by name and type name, so chatter sits at topic index 0 and
// odom at index 1.
const TopicKey kChatter{"chatter", "Str"};
const TopicKey kOdom{"odom", "Odometry"};

Header bridge_header() {
  return Header{.participants = {{.name = "recorder-bridge", .guid = kBridge}},
                .topics = {{.name = kChatter.name, .type_name = kChatter.type_name},
                           {.name = kOdom.name, .type_name = kOdom.type_name}},
                .time_base = kBase};
}

// Encodes the header into a scratch buffer only to learn its length, so tests can tell header
// bytes from frame bytes in the sink.
std::size_t header_size(const Header& header) {
  Bytes bytes;
  header.write(bytes);
  return bytes.size();
}

// The frame views point into bytes, so a Recording must outlive any frame it holds.
struct Recording {
  Header header;
  std::vector<reader::FrameView> frames;
  Bytes bytes;  // owns what the views point into
};

// Reads back everything the sink holds; fails the test on a read error.
void read_back(const Bytes& bytes, Recording& out) {
  // The copy is taken before the reader is built, because the views it yields must point into
  // out.bytes rather than the caller's buffer.
  out.bytes = bytes;
  RecordReader reader(out.bytes);
  auto header = reader.parse_header();
  ASSERT_TRUE(header) << header.error().message();
  out.header = *header;
  // next_frame_view yields an error, an empty optional at a clean end, or a view. An ASSERT
  // failure returns from this function early, leaving out partly filled.
  while (true) {
    auto frame = reader.next_frame_view();
    ASSERT_TRUE(frame) << frame.error().message();
    if (!*frame) break;
    out.frames.push_back(**frame);
  }
}

}  // namespace

TEST(RecordingSession, WritesNothingUntilTheFirstSample) {
  auto state = std::make_shared<MemorySinkState>();
  {
    RecordingSession session(writer::RecordWriter(test_support::memory_sink(state)), bridge_header());
    // Leaving the scope destroys the session having recorded nothing, and the sink must still be
    // empty.
    EXPECT_EQ(session.stats(), SessionStats{});
  }
  EXPECT_TRUE(state->bytes.empty());
}

// A session that takes no sample still leaves a recording once flushed: the
// header and no frame. A header the sink refuses is not retried by every
// flush (an idle capture flushes often) but by the next sample.
TEST(RecordingSession, AFlushWithoutSamplesWritesARecordingOfNoFrames) {
  // Runs once with a sink that takes the first write and once with one that refuses it.
  for (const bool sink_refuses_first : {false, true}) {
    auto state = std::make_shared<MemorySinkState>();
    // The 1024 passed to the writer is its batch threshold in bytes, so single small frames stay
    // batched until a flush.
    RecordingSession session(writer::RecordWriter(test_support::memory_sink(state), 1024), bridge_header());
    // Set after construction, so the refused write is the header that the first flush tries.
    state->refusals_left = sink_refuses_first ? 1 : 0;
    const auto flushed = session.flush();
    if (sink_refuses_first) {
      EXPECT_EQ(flushed.error().message(), "writer: io: disk on fire");
      // A second flush succeeds yet writes nothing: the refused header waits for the next sample.
      ASSERT_TRUE(session.flush());
      EXPECT_TRUE(state->bytes.empty());
    } else {
      ASSERT_TRUE(flushed) << flushed.error().message();
      Recording recording;
      read_back(state->bytes, recording);
      EXPECT_EQ(recording.header, bridge_header());
      EXPECT_TRUE(recording.frames.empty());
      ASSERT_TRUE(session.flush());
      // A repeated flush does not write the header again; the sink still holds exactly one header.
      EXPECT_EQ(state->bytes.size(), header_size(bridge_header()));
    }
    EXPECT_EQ(session.stats(), SessionStats{});

    // Either way one header stands before the first frame.
    ASSERT_TRUE(session.record(kOdom, kBridge, SampleKind::Alive, kBase + 5, {4}));
    ASSERT_TRUE(session.flush());
    Recording recording;
    read_back(state->bytes, recording);
    EXPECT_EQ(recording.header, bridge_header());
    ASSERT_EQ(recording.frames.size(), 1u);
    EXPECT_EQ(recording.frames[0].timestamp, 5);
    // Stats bytes count frames only: one frame with a one-byte payload is 24 + 1 = 25, while the
    // sink also holds the header.
    EXPECT_EQ(session.stats(), (SessionStats{.recorded = 1, .dropped = 0, .bytes = 25}));
  }
}

// Closing writes what is still batched (the header of a session without
// samples included) and closes the sink; a failure of any of it is the
// close's failure, so the recording's owner knows the file is not whole.
TEST(RecordingSession, CloseReportsAnyPartOfTheRecordingThatWasNotKept) {
  // Each case sets up the session, then arms the sink's refusals or its close failure before close
  // is called.
  struct Case {
    const char* what;
    bool with_sample;
    int refusals;
    bool close_fails;
    const char* error;  // none: closed whole
    SessionStats stats;
  };
  const Case cases[] = {
      {"no sample", false, 0, false, nullptr, {}},
      {"a batched sample", true, 0, false, nullptr, {.recorded = 1, .dropped = 0, .bytes = 25}},
      {"the header of no sample refused", false, 1, false, "writer: io: disk on fire", {}},
      {"the batch refused", true, 1, false, "writer: io: disk on fire", {.recorded = 0, .dropped = 1, .bytes = 0}},
      {"the close failing", true, 0, true, "writer: io: stale file handle", {.recorded = 1, .dropped = 0, .bytes = 25}},
  };
  // A fresh sink and session for each case, so refusals and counts never carry over.
  for (const Case& c : cases) {
    auto state = std::make_shared<MemorySinkState>();
    RecordingSession session(writer::RecordWriter(test_support::memory_sink(state), 1024), bridge_header());
    if (c.with_sample) ASSERT_TRUE(session.record(kOdom, kBridge, SampleKind::Alive, kBase + 5, {4})) << c.what;
    // Armed after the sample was recorded, so the sample is still batched and the refusal hits
    // what close writes.
    state->refusals_left = c.refusals;
    state->close_fails = c.close_fails;
    const auto closed = session.close();
    if (c.error == nullptr) {
      EXPECT_TRUE(closed) << c.what << ": " << closed.error().message();
      // A whole close leaves the header plus the frame bytes the stats count: 25 for one sample, 0
      // for none.
      EXPECT_EQ(state->bytes.size(), header_size(bridge_header()) + c.stats.bytes) << c.what;
    } else {
      EXPECT_EQ(closed ? "closed" : closed.error().message(), c.error) << c.what;
    }
    EXPECT_EQ(session.stats(), c.stats) << c.what;
  }
}

// The writer here has no batch threshold, so each record reaches the sink at once and the sink's
// size can be checked after every call.
TEST(RecordingSession, RecordsFramesAgainstTheHeaderTables) {
  auto state = std::make_shared<MemorySinkState>();
  RecordingSession session(writer::RecordWriter(test_support::memory_sink(state)), bridge_header());
  Guid stranger{};
  // A guid that differs from the header's only participant.
  stranger.fill(9);
  // An unknown topic still writes the header first, and is only counted.
  ASSERT_TRUE(session.record({"chatter", "Other"}, kBridge, SampleKind::Alive, kBase, {1}));
  EXPECT_EQ(session.stats(), (SessionStats{.recorded = 0, .dropped = 1, .bytes = 0}));
  EXPECT_EQ(state->bytes.size(), header_size(bridge_header()));

  // odom is topic 1 and its timestamp is 1000 past the base. Ten payload bytes encode to 24 + 10 =
  // 34.
  ASSERT_TRUE(session.record(kOdom, kBridge, SampleKind::Alive, kBase + 1000, Bytes(10, 0xAB)));
  // Empty payload, so 24 bytes; capture before the base gives timestamp -5. The last argument sets
  // the encapsulation, so 34 + 24 = 58 bytes in all.
  ASSERT_TRUE(session.record(kChatter, stranger, SampleKind::NotAliveDisposed, kBase - 5, {}, {0x00, 0x01}));
  EXPECT_EQ(session.stats(), (SessionStats{.recorded = 2, .dropped = 1, .bytes = 58}));
  EXPECT_EQ(state->bytes.size(), header_size(bridge_header()) + 58);

  Recording recording;
  read_back(state->bytes, recording);
  EXPECT_EQ(recording.header, bridge_header());
  ASSERT_EQ(recording.frames.size(), 2u);
  EXPECT_EQ(recording.frames[0].timestamp, 1000);
  EXPECT_EQ(recording.frames[0].topic_idx, 1u);
  EXPECT_EQ(Bytes(recording.frames[0].payload.begin(), recording.frames[0].payload.end()), Bytes(10, 0xAB));
  EXPECT_EQ(recording.frames[1].timestamp, -5);
  EXPECT_EQ(recording.frames[1].topic_idx, 0u);
  EXPECT_EQ(recording.frames[1].participant_idx, 0u);  // unknown guid
  EXPECT_EQ(recording.frames[1].sample_kind, SampleKind::NotAliveDisposed);
  // A sample given no encapsulation is written with {0x00, 0x07}; the one given {0x00, 0x01} keeps
  // it.
  EXPECT_EQ(recording.frames[0].encapsulation, (EncapsulationId{0x00, 0x07}));
  EXPECT_EQ(recording.frames[1].encapsulation, (EncapsulationId{0x00, 0x01}));
}

TEST(RecordingSession, DuplicateTopicsRecordUnderTheFirstPosition) {
  auto state = std::make_shared<MemorySinkState>();
  Header header = bridge_header();
  // chatter now appears at both topic positions 0 and 2.
  header.topics.push_back(header.topics[0]);
  RecordingSession session(writer::RecordWriter(test_support::memory_sink(state)), header);
  ASSERT_TRUE(session.record(kChatter, kBridge, SampleKind::Alive, kBase, {}));
  Recording recording;
  read_back(state->bytes, recording);
  ASSERT_EQ(recording.frames.size(), 1u);
  EXPECT_EQ(recording.frames[0].topic_idx, 0u);
}

// The timestamp is the capture minus the time base, clamped to the int64 range.
TEST(RecordingSession, TimestampsSaturateInsteadOfWrapping) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t time_base, capture, timestamp;
  };
  // Traced: kMin - 1 would wrap and is clamped to kMin; kMax - (-1) is clamped to kMax; kMax -
  // kMin is clamped to kMax; kMin - kMax is clamped to kMin.
  const Case cases[] = {
      {kBase, kBase - 5, -5}, {1, kMin, kMin}, {-1, kMax, kMax}, {kMin, kMax, kMax}, {kMax, kMin, kMin}};
  for (const Case& c : cases) {
    auto state = std::make_shared<MemorySinkState>();
    Header header = bridge_header();
    header.time_base = c.time_base;
    RecordingSession session(writer::RecordWriter(test_support::memory_sink(state)), header);
    ASSERT_TRUE(session.record(kChatter, kBridge, SampleKind::Alive, c.capture, {}));
    Recording recording;
    read_back(state->bytes, recording);
    ASSERT_EQ(recording.frames.size(), 1u);
    EXPECT_EQ(recording.frames[0].timestamp, c.timestamp) << c.time_base << " " << c.capture;
  }
}

TEST(RecordingSession, SinkFailuresLoseOnlyTheirSampleAndCountItDropped) {
  auto state = std::make_shared<MemorySinkState>();
  RecordingSession session(writer::RecordWriter(test_support::memory_sink(state)), bridge_header());
  // The first record also carries the header, so the refused write is the header and nothing
  // reaches the sink.
  state->refusals_left = 1;
  auto refused = session.record(kChatter, kBridge, SampleKind::Alive, kBase, {1});
  EXPECT_EQ(refused.error().message(), "writer: io: disk on fire");
  EXPECT_TRUE(state->bytes.empty());
  // The header is retried before the next frame.
  ASSERT_TRUE(session.record(kChatter, kBridge, SampleKind::Alive, kBase, {2}));
  state->refusals_left = 1;
  EXPECT_EQ(session.record(kOdom, kBridge, SampleKind::Alive, kBase, {3}).error().message(),
            "writer: io: disk on fire");
  // One frame of 25 bytes kept, and both refused samples counted as dropped.
  EXPECT_EQ(session.stats(), (SessionStats{.recorded = 1, .dropped = 2, .bytes = 25}));
  Recording recording;
  read_back(state->bytes, recording);
  ASSERT_EQ(recording.frames.size(), 1u);
  // Only the sample with payload {2} survives.
  EXPECT_EQ(recording.frames[0].payload[0], 2);
}

// With a batching writer, frames count as recorded once the sink has them,
// and every sample of a batch the sink refuses counts as dropped.
TEST(RecordingSession, BatchedFramesCountWhenTheSinkHasThem) {
  auto state = std::make_shared<MemorySinkState>();
  RecordingSession session(writer::RecordWriter(test_support::memory_sink(state), 1024), bridge_header());
  ASSERT_TRUE(session.record(kChatter, kBridge, SampleKind::Alive, kBase, {1}));
  ASSERT_TRUE(session.record(kOdom, kBridge, SampleKind::Alive, kBase, {2}));
  EXPECT_EQ(session.stats(), (SessionStats{}));
  EXPECT_EQ(state->bytes.size(), header_size(bridge_header()));
  ASSERT_TRUE(session.flush());
  // The flush brings 2 × 25 = 50 bytes to the sink, and only then are the samples counted.
  EXPECT_EQ(session.stats(), (SessionStats{.recorded = 2, .dropped = 0, .bytes = 50}));

  ASSERT_TRUE(session.record(kChatter, kBridge, SampleKind::Alive, kBase, {3}));
  ASSERT_TRUE(session.record(kOdom, kBridge, SampleKind::Alive, kBase, {4}));
  // Three refusals: one for the whole batch, then one for each of its two frames.
  state->refusals_left = 3;  // the batch, then each of its frames
  EXPECT_EQ(session.flush().error().message(), "writer: io: disk on fire");
  // Both samples of the refused batch are dropped; the earlier two stay counted.
  EXPECT_EQ(session.stats(), (SessionStats{.recorded = 2, .dropped = 2, .bytes = 50}));
  Recording recording;
  read_back(state->bytes, recording);
  ASSERT_EQ(recording.frames.size(), 2u);
  EXPECT_EQ(recording.frames[1].payload[0], 2);
}

TEST(RecordingSession, HeaderWithoutParticipantsRefusesEveryFrame) {
  auto state = std::make_shared<MemorySinkState>();
  Header header = bridge_header();
  // With no participants, even index 0 for a guid the header lacks is out of range.
  header.participants.clear();
  RecordingSession session(writer::RecordWriter(test_support::memory_sink(state)), header);
  EXPECT_EQ(session.record(kChatter, kBridge, SampleKind::Alive, kBase, {}).error().message(),
            "writer: participant_idx 0 >= participant_count 0");
  // A frame the writer rejects for its indices is neither recorded nor counted as dropped.
  EXPECT_EQ(session.stats(), SessionStats{});
}

TEST(RecordingSession, AFailedHolderPoisonsEveryLaterRecord) {
  auto state = std::make_shared<MemorySinkState>();
  RecordingSession session(writer::RecordWriter(test_support::memory_sink(state)), bridge_header());
  // The sink throws on its next write, which is the header carried by the first record.
  state->throw_next = true;
  EXPECT_THROW((void)session.record(kChatter, kBridge, SampleKind::Alive, kBase, {}), std::runtime_error);
  // Two tries show that the poisoned state persists rather than clearing after one report.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(session.record(kChatter, kBridge, SampleKind::Alive, kBase, {}).error().message(),
              "session mutex poisoned");
  }
  // Nothing reaches the sink once the header write has thrown.
  EXPECT_TRUE(state->bytes.empty());
}

TEST(RecordingSession, ConcurrentRecordsReachTheSinkWhole) {
  auto state = std::make_shared<MemorySinkState>();
  RecordingSession session(writer::RecordWriter(test_support::memory_sink(state)), bridge_header());
  // Records from four threads interleave; read_back checks that every frame parses and the count
  // shows none was lost.
  constexpr int kThreads = 4, kPerThread = 200;
  {
    // The jthreads join when this block ends, so every record has returned before reading back.
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < kPerThread; ++i) {
          // Each payload repeats its thread's byte, so a torn frame would show.
          (void)session.record(kChatter, kBridge, SampleKind::Alive, kBase + i, Bytes(1 + i % 50, std::uint8_t(t)));
        }
      });
    }
  }
  Recording recording;
  read_back(state->bytes, recording);
  ASSERT_EQ(recording.frames.size(), std::size_t{kThreads * kPerThread});
  EXPECT_EQ(session.stats().recorded, std::uint64_t{kThreads * kPerThread});
  for (const auto& frame : recording.frames) {
    for (std::uint8_t byte : frame.payload) ASSERT_EQ(byte, frame.payload[0]);
  }
}

namespace {

// Lowers the process's file size limit for one test, so that writes to a real
// file stop part-way the way they do on a full disk.
class FileSizeLimit {
 public:
  // The old limit and the old SIGXFSZ handler are saved first, so the destructor can put both
  // back.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Ignoring SIGXFSZ keeps a write past the limit from ending the process.
    saved_signal_ = ::signal(SIGXFSZ, SIG_IGN);  // write fails with EFBIG instead
    rlimit lowered = saved_;
    // Only the soft limit is lowered; the hard limit stays as it was.
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, saved_signal_);
  }

 private:
  rlimit saved_{};
  sighandler_t saved_signal_;
};

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // istreambuf_iterator reads every byte without skipping whitespace.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(RecordingSession, AWriteCutOffPartWayLeavesNoTornFrameInTheFile) {
  char dir_template[] = "/tmp/trellic-session-XXXXXX";
  ASSERT_NE(::mkdtemp(dir_template), nullptr);
  const std::filesystem::path dir(dir_template);
  const auto path = dir / "cut.trlcrec";
  const std::size_t header = header_size(bridge_header());
  // 24 bytes of frame encoding plus payloads of 100 and 10 bytes: 124 and 34.
  const std::size_t big = 24 + 100, small = 24 + 10;
  {
    auto file = sink::FileSink::create(path.string());
    ASSERT_TRUE(file) << file.error().message;
    RecordingSession session(writer::RecordWriter(std::move(*file)), bridge_header());
    // Limit = header + 372 + 62: three big frames fit, a fourth would need 124 more but has 62,
    // and a small one of 34 fits in what remains.
    FileSizeLimit limit(header + 3 * big + big / 2);
    std::vector<std::string> errors;
    // Three big frames fit, the fourth stops half-way, a small one still fits
    // after it, and the next big one stops part-way again.
    for (std::size_t payload : {100, 100, 100, 100, 10, 100}) {
      auto recorded = session.record(kChatter, kBridge, SampleKind::Alive, kBase + std::int64_t(payload),
                                     Bytes(payload, std::uint8_t(payload)));
      if (!recorded) errors.push_back(recorded.error().message());
    }
    EXPECT_EQ(errors, (std::vector<std::string>(2, "writer: io: File too large")));
    // Recorded bytes are 3 × 124 + 34 = 406; both refused samples count as dropped.
    EXPECT_EQ(session.stats(), (SessionStats{.recorded = 4, .dropped = 2, .bytes = 3 * big + small}));
  }
  const Bytes bytes = read_file(path);
  // The file ends after the small frame, with no partial bytes of either refused frame.
  EXPECT_EQ(bytes.size(), header + 3 * big + small);
  Recording recording;
  read_back(bytes, recording);
  ASSERT_EQ(recording.frames.size(), 4u);
  EXPECT_EQ(recording.frames[3].payload.size(), 10u);
  std::filesystem::remove_all(dir);
}
