#include "trellic/recorder/file_source.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "trellic/recorder/reader.hpp"

using namespace trellic_recorder;
using file_source::FileSource;
using format::Frame;
using format::Header;
using reader::ReadError;
using reader::RecordReader;
using Bytes = std::vector<std::uint8_t>;

namespace {

struct Outcome {
  std::optional<Header> header;
  std::vector<Frame> frames;
  std::optional<ReadError> error;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The header and every frame up to the end or the first error.
Outcome read_all(RecordReader reader) {
  Outcome out;
  auto header = reader.parse_header();
  if (!header) {
    out.error = header.error();
    return out;
  }
  out.header = *header;
  while (true) {
    auto frame = reader.next_frame_view();
    if (!frame) {
      out.error = frame.error();
      return out;
    }
    if (!*frame) return out;
    const auto& view = **frame;
    out.frames.push_back({view.timestamp, view.participant_idx, view.topic_idx, view.sample_kind,
                          view.encapsulation.value(), Bytes(view.payload.begin(), view.payload.end())});
  }
}

class FileSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::path(::testing::TempDir()) /
            ("file_source_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  void TearDown() override { std::filesystem::remove(path_); }

  void store(const Bytes& bytes) const {
    std::ofstream(path_, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  FileSource open() const {
    trellic_foundation::unique_fd::UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(fd.valid());
    return FileSource(std::move(fd), std::filesystem::file_size(path_));
  }

  std::filesystem::path path_;
};

// Frames on both sides of the window size, so fields and payloads straddle
// window ends and one payload needs a window of its own.
Bytes sample_recording() {
  const Header header{.participants = {{.name = "p"}}, .topics = {{.name = "t", .type_name = "T"}}, .time_base = 3};
  Bytes out;
  header.write(out);
  const std::size_t sizes[] = {0, 5, FileSource::kWindowBytes - 40, 17, FileSource::kWindowBytes * 3 + 1, 9, 0};
  std::int64_t timestamp = 0;
  for (std::size_t size : sizes) {
    Frame frame{.timestamp = ++timestamp, .payload = Bytes(size, static_cast<std::uint8_t>(timestamp))};
    frame.write(out);
  }
  return out;
}

TEST_F(FileSourceTest, ReadsWhatTheMemoryReaderReadsAtEveryKindOfCut) {
  const Bytes whole = sample_recording();
  const std::size_t window = FileSource::kWindowBytes;
  // Whole, inside the header, inside frame fields, inside payloads, on a
  // window end, and at the end of a payload larger than a window.
  const std::size_t lengths[] = {whole.size(), 0, 3, 30, 40, 52, 60, 70, window - 1, window, window + 1,
                                 whole.size() - 70, whole.size() - 31, whole.size() - 1};
  for (std::size_t length : lengths) {
    const Bytes prefix(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
    store(prefix);
    FileSource source = open();
    const Outcome from_file = read_all(RecordReader(source));
    const Outcome from_memory = read_all(RecordReader(prefix));
    EXPECT_EQ(from_file, from_memory) << length;
    if (length == whole.size()) {
      EXPECT_FALSE(from_file.error) << from_file.error->message();
      EXPECT_EQ(from_file.frames.size(), 7u);
    }
  }
}

TEST_F(FileSourceTest, AFileChangingSizeAfterOpenIsReadAsItWasOrFailsCleanly) {
  const Bytes whole = sample_recording();
  store(whole);
  {
    // Grown: the bytes added after opening are not read.
    FileSource source = open();
    std::ofstream(path_, std::ios::binary | std::ios::app).write("Fxxxxxxxxx", 10);
    const Outcome outcome = read_all(RecordReader(source));
    EXPECT_FALSE(outcome.error) << outcome.error->message();
    EXPECT_EQ(outcome.frames.size(), 7u);
  }
  store(whole);
  {
    // Shrunk: the bytes that went away are an error, reported once reached.
    FileSource source = open();
    std::filesystem::resize_file(path_, FileSource::kWindowBytes * 2);
    const Outcome outcome = read_all(RecordReader(source));
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(*outcome.error, ReadError::shrank());
    EXPECT_EQ(outcome.error->message(), "file shrank while being read");
    EXPECT_EQ(outcome.frames.size(), 4u);
  }
}

}  // namespace
