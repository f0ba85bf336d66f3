#include "tools/replay/src/recording_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "crates/foundation/src/unique_fd.hpp"
#include "tools/cli-args/src/debug_text.hpp"

namespace trellic_replay {

namespace {

std::string read_failure(const std::string& path, const std::string& text) {
  return "read " + trellic_cli_args::debug_quoted(path) + ": " + text;
}

}  // namespace

trellic_recorder::reader::RecordReader RecordingFile::reader() {
  if (source_) return trellic_recorder::reader::RecordReader(*source_);
  return trellic_recorder::reader::RecordReader(std::span<const std::uint8_t>(whole_.get(), whole_size_));
}

std::expected<RecordingFile, std::string> open_recording(const std::string& path) {
  auto failure = [&path](int error) { return std::unexpected(read_failure(path, std::strerror(error))); };
  trellic_foundation::unique_fd::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return failure(errno);
  struct stat info {};
  const bool known = ::fstat(fd.get(), &info) == 0;
  RecordingFile out;
  if (known && S_ISREG(info.st_mode)) {
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    out.source_.emplace(std::move(fd), static_cast<std::uint64_t>(info.st_size));
    return out;
  }
  std::size_t capacity = known && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 64 * 1024;
  out.whole_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  while (true) {
    if (out.whole_size_ == capacity) {
      auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity * 2);
      std::memcpy(grown.get(), out.whole_.get(), out.whole_size_);
      out.whole_ = std::move(grown);
      capacity *= 2;
    }
    const ssize_t n = ::read(fd.get(), out.whole_.get() + out.whole_size_, capacity - out.whole_size_);
    if (n > 0) {
      out.whole_size_ += static_cast<std::size_t>(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return failure(errno);
    }
  }
  return out;
}

std::expected<trellic_recorder::format::Header, std::string> parse_header(
    trellic_recorder::reader::RecordReader& reader, const std::string& path) {
  auto header = reader.parse_header();
  if (!header) {
    if (header.error().is_source_failure()) return std::unexpected(read_failure(path, header.error().message()));
    return std::unexpected("parse header: " + header.error().message());
  }
  return std::move(*header);
}

std::string frame_error(const trellic_recorder::reader::ReadError& error, const std::string& path) {
  if (error.is_source_failure()) return read_failure(path, error.message());
  return "read frame: " + error.message();
}

}  // namespace trellic_replay
