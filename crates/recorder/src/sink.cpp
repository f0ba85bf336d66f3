/*
 * Keeps a file made only of whole appends. create opens the path for writing and truncates it.
 * append writes each span with positioned writes starting at end_, the count of bytes accepted so
 * far, and moves end_ only once the whole span is in. close gives up the descriptor once, and
 * later calls succeed without doing anything; the destructor closes only a descriptor that close
 * has not taken.
 */
#include "trellic/recorder/sink.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace trellic_recorder::sink {

namespace {

std::string system_text(int error) { return std::strerror(error); }

}  // namespace

std::expected<std::unique_ptr<FileSink>, SinkError> FileSink::create(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(SinkError{system_text(errno)});
  return std::unique_ptr<FileSink>(new FileSink(fd));
}

FileSink::~FileSink() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<void, SinkError> FileSink::close() {
  if (fd_ < 0) return {};
  const int fd = std::exchange(fd_, -1);
  // The descriptor is gone whatever close reports, EINTR included.
  if (::close(fd) != 0 && errno != EINTR) return std::unexpected(SinkError{system_text(errno)});
  return {};
}

std::expected<void, SinkError> FileSink::append(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // pwrite at the accepted end: after a cut-back the next record starts
    // exactly there, whatever the file offset says.
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(end_ + done));
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A write that returns zero sets no errno, so it is reported as EIO.
    SinkError error{n < 0 ? system_text(errno) : system_text(EIO)};
    // The file is cut back only if part of this span landed; end_ keeps its old value, so the next
    // append starts where this one did.
    if (done > 0 && ::ftruncate(fd_, static_cast<off_t>(end_)) != 0) {
      error.message += "; cutting the file back to " + std::to_string(end_) + " bytes failed: " +
                       system_text(errno);
    }
    return std::unexpected(std::move(error));
  }
  end_ += bytes.size();
  return {};
}

}  // namespace trellic_recorder::sink
