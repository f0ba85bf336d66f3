#include "tools/replay/src/recording_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tools/cli-args/src/debug_text.hpp"

namespace trellic_replay {

std::expected<RecordingBytes, std::string> read_recording(const std::string& path) {
  auto failure = [&path](int error) {
    return std::unexpected("read " + trellic_cli_args::debug_quoted(path) + ": " + std::strerror(error));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure(errno);
  // Sized from the file's length plus one byte, so reading to the end needs
  // no second allocation unless the file grew meanwhile.
  struct stat info {};
  const bool sized = ::fstat(fd, &info) == 0 && info.st_size > 0;
  std::size_t capacity = sized ? static_cast<std::size_t>(info.st_size) + 1 : 64 * 1024;
  RecordingBytes out;
  out.data_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  while (true) {
    if (out.size_ == capacity) {
      auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity * 2);
      std::memcpy(grown.get(), out.data_.get(), out.size_);
      out.data_ = std::move(grown);
      capacity *= 2;
    }
    const ssize_t n = ::read(fd, out.data_.get() + out.size_, capacity - out.size_);
    if (n > 0) {
      out.size_ += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      const int error = errno;
      ::close(fd);
      return failure(error);
    }
  }
  ::close(fd);
  return out;
}

std::expected<trellic_recorder::format::Header, std::string> parse_header(
    trellic_recorder::reader::RecordReader& reader) {
  auto header = reader.parse_header();
  if (!header) return std::unexpected("parse header: " + header.error().message());
  return std::move(*header);
}

std::string frame_error(const trellic_recorder::reader::ReadError& error) { return "read frame: " + error.message(); }

}  // namespace trellic_replay
