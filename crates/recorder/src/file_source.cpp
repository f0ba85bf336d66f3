/*
 * Reads a recording from a file of known size with positioned reads, so each call names its own
 * offset and no file position is carried between calls. window fills one reusable buffer with at
 * least the bytes asked for. skip passes over bytes by reading only the last of them, which proves
 * they exist without copying them.
 */
#include "trellic/recorder/file_source.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace trellic_recorder::file_source {

std::expected<std::span<const std::uint8_t>, reader::ReadError> FileSource::window(std::uint64_t offset,
                                                                                   std::uint64_t count) {
  // Reads ahead up to kWindowBytes even for a small count, so many small fields come from one
  // fill, while a larger count sizes the read to the count; e.g. count 10 with 50 bytes left gives
  // wanted 50 when kWindowBytes exceeds 50.
  const std::uint64_t wanted = std::max(count, std::min(kWindowBytes, size_ - offset));
  // A buffer grown for one large frame is given back once frames are small again.
  if (capacity_ < wanted || (capacity_ > kWindowBytes && wanted <= kWindowBytes)) {
    // The old buffer is released before the new one is allocated, so the two are never held at
    // once.
    buffer_.reset();
    buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(wanted));
    capacity_ = wanted;
  }
  std::uint64_t filled = 0;
  while (filled < wanted) {
    const ssize_t n = ::pread(fd_.get(), buffer_.get() + filled, static_cast<std::size_t>(wanted - filled),
                              static_cast<off_t>(offset + filled));
    if (n > 0) {
      filled += static_cast<std::uint64_t>(n);
    } else if (n == 0) {
      // An early end stops the loop; whether that is an error is judged against count, not wanted.
      break;
    } else if (errno != EINTR) {
      return std::unexpected(reader::ReadError::io(errno));
    }
  }
  // Read-ahead past count may fall short without error, but fewer than count bytes means the file
  // lost bytes since its size was taken.
  if (filled < count) return std::unexpected(reader::ReadError::shrank());
  return std::span<const std::uint8_t>(buffer_.get(), static_cast<std::size_t>(filled));
}

std::expected<std::uint64_t, reader::ReadError> FileSource::skip(std::uint64_t offset, std::uint64_t count) {
  // Clamped to the bytes left, so a smaller return tells the caller how many were really skipped.
  count = std::min(count, size_ - offset);
  if (count == 0) return 0;
  std::uint8_t last = 0;
  while (true) {
    // The last byte alone shows that the whole range is still there; n == 0 means the file shrank.
    const ssize_t n = ::pread(fd_.get(), &last, 1, static_cast<off_t>(offset + count - 1));
    if (n == 1) return count;
    if (n == 0) return std::unexpected(reader::ReadError::shrank());
    if (errno != EINTR) return std::unexpected(reader::ReadError::io(errno));
  }
}

}  // namespace trellic_recorder::file_source
