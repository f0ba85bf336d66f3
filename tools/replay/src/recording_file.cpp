/*
 * Opens recordings and maps reader failures to the subcommands' error texts. A regular file
 * becomes a FileSource sized from fstat and hinted for sequential reading. Anything else,
 * including a file whose fstat fails, becomes a StreamSource. Errors from the source itself name
 * the path in debug form, while format errors carry only the reader's message.
 */
#include "recording_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "trellic/foundation/unique_fd.hpp"
#include "trellic/cli-args/debug_text.hpp"

namespace trellic_replay {

namespace {

std::string read_failure(const std::string& path, const std::string& text) {
  return "read " + trellic_cli_args::debug_quoted(path) + ": " + text;
}

}  // namespace

trellic_recorder::reader::RecordReader RecordingFile::reader() {
  // open_recording sets exactly one of the two sources, and the reader is built over whichever one
  // is present.
  if (file_) return trellic_recorder::reader::RecordReader(*file_);
  return trellic_recorder::reader::RecordReader(*stream_);
}

std::expected<RecordingFile, std::string> open_recording(const std::string& path) {
  trellic_foundation::unique_fd::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(read_failure(path, std::strerror(errno)));
  struct stat info {};
  RecordingFile out;
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode)) {
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // The descriptor moves into the source, which then owns it.
    out.file_.emplace(std::move(fd), static_cast<std::uint64_t>(info.st_size));
  } else {
    out.stream_.emplace(std::move(fd));
  }
  return out;
}

std::expected<trellic_recorder::format::Header, std::string> parse_header(
    trellic_recorder::reader::RecordReader& reader, const std::string& path) {
  auto header = reader.parse_header();
  if (!header) {
    // A source failure is a read problem with the file, reported like an open failure; any other
    // error is a malformed header.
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
