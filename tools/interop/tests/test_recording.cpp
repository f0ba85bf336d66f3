#include "test_recording.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>

#include "peer_process.hpp"

namespace trellic_interop {

std::vector<PatternFrame> paced_samples(std::uint32_t topic_idx, std::uint32_t count, std::uint32_t size,
                                        std::int64_t first_ns, std::int64_t interval_ns) {
  std::vector<PatternFrame> frames;
  for (std::uint32_t seq = 1; seq <= count; ++seq) {
    frames.push_back({.topic_idx = topic_idx,
                      .seq = seq,
                      .size = size,
                      .timestamp_ns = first_ns + std::int64_t{seq - 1} * interval_ns});
  }
  return frames;
}

void append_header(std::vector<std::uint8_t>& bytes, const std::vector<trellic_recorder::format::TopicEntry>& topics) {
  trellic_recorder::format::Header header;
  header.participants = {{.name = "interop", .guid = {}}};
  header.topics = topics;
  header.write(bytes);
}

void append_frame(std::vector<std::uint8_t>& bytes, const PatternFrame& frame) {
  trellic_recorder::format::Frame{.timestamp = frame.timestamp_ns,
                                  .topic_idx = frame.topic_idx,
                                  .encapsulation = {0x00, 0x01},
                                  .payload = sample_bytes(frame.seq, frame.size)}
      .write(bytes);
}

void write_recording(const std::filesystem::path& file, const std::vector<trellic_recorder::format::TopicEntry>& topics,
                     const std::vector<PatternFrame>& frames) {
  std::vector<std::uint8_t> bytes;
  append_header(bytes, topics);
  for (const PatternFrame& frame : frames) append_frame(bytes, frame);
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

RecordingPipe::RecordingPipe(const std::filesystem::path& path, std::chrono::milliseconds timeout) {
  // A replay that ended early fails the write instead of ending the test.
  ::signal(SIGPIPE, SIG_IGN);
  // Opening for writing without blocking fails until the reader is there.
  poll_until(
      [&] {
        fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return fd_ >= 0;
      },
      timeout);
}

RecordingPipe::~RecordingPipe() { close(); }

bool RecordingPipe::write(std::span<const std::uint8_t> bytes, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (fd_ >= 0 && !bytes.empty()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd writable{.fd = fd_, .events = POLLOUT, .revents = 0};
    if (left.count() <= 0 || ::poll(&writable, 1, static_cast<int>(left.count())) < 0) return false;
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return false;
    }
  }
  return bytes.empty();
}

void RecordingPipe::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace trellic_interop
