/*
 * Buffers a readable descriptor so a reader can ask for bytes at an absolute stream offset, either
 * as a window to parse or as a count to skip. begin_offset_ is the stream offset of
 * buffer_[begin_], and each call first drops what lies before the requested offset, so callers
 * pass offsets that never move backwards. window reads until count bytes are held or the stream
 * ends. skip discards bytes through the buffer without growing it.
 */
#include "trellic/recorder/stream_source.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace trellic_recorder::stream_source {

void StreamSource::drop_before(std::uint64_t offset) {
  // Capped at what is held, so an offset past the buffered bytes only empties the buffer.
  const std::uint64_t parsed = std::min<std::uint64_t>(offset - begin_offset_, end_ - begin_);
  begin_ += static_cast<std::size_t>(parsed);
  begin_offset_ = offset;
}

void StreamSource::move_to_front(std::size_t capacity) {
  const std::size_t held = end_ - begin_;
  if (capacity != capacity_) {
    auto resized = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    if (held > 0) std::memcpy(resized.get(), buffer_.get() + begin_, held);
    buffer_ = std::move(resized);
    capacity_ = capacity;
  } else if (begin_ > 0 && held > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, held);
  }
  begin_ = 0;
  end_ = held;
}

std::expected<std::size_t, reader::ReadError> StreamSource::read_some() {
  while (true) {
    const ssize_t n = ::read(fd_.get(), buffer_.get() + end_, capacity_ - end_);
    if (n >= 0) {
      end_ += static_cast<std::size_t>(n);
      if (n == 0) ended_ = true;
      return static_cast<std::size_t>(n);
    }
    if (errno != EINTR) return std::unexpected(reader::ReadError::io(errno));
  }
}

std::expected<std::span<const std::uint8_t>, reader::ReadError> StreamSource::window(std::uint64_t offset,
                                                                                     std::uint64_t count) {
  drop_before(offset);
  // The span may hold more than count bytes, and fewer only once the stream has ended.
  if (end_ - begin_ < count && !ended_) {
    // Back to one chunk once a large frame is behind; room grows only as
    // bytes arrive, so a length field that lies costs no memory.
    const std::size_t small = std::max(end_ - begin_, kChunkBytes);
    // With capacity 4K left from a large frame and a request of at most one chunk K, the buffer
    // drops to max(held, K); otherwise it keeps its size, with at least K.
    move_to_front(capacity_ > kChunkBytes && count <= kChunkBytes ? small : std::max(capacity_, kChunkBytes));
    while (end_ < count && !ended_) {
      if (end_ == capacity_) {
        // Doubling, capped at count: a request for 10K bytes starting from capacity K grows it to
        // 2K, 4K, 8K, then 10K.
        move_to_front(static_cast<std::size_t>(std::min<std::uint64_t>(2 * capacity_, count)));
      }
      if (auto n = read_some(); !n) return std::unexpected(n.error());
    }
  }
  return std::span<const std::uint8_t>(buffer_.get() + begin_, end_ - begin_);
}

std::expected<std::uint64_t, reader::ReadError> StreamSource::skip(std::uint64_t offset, std::uint64_t count) {
  drop_before(offset);
  std::uint64_t passed = std::min<std::uint64_t>(count, end_ - begin_);
  begin_ += static_cast<std::size_t>(passed);
  while (passed < count && !ended_) {
    begin_ = end_ = 0;
    if (capacity_ == 0) move_to_front(kChunkBytes);
    auto n = read_some();
    if (!n) return std::unexpected(n.error());
    // What arrives past the skipped bytes stays held for the next window.
    const std::size_t used = static_cast<std::size_t>(std::min<std::uint64_t>(*n, count - passed));
    begin_ = used;
    passed += used;
  }
  begin_offset_ = offset + passed;
  return passed;
}

}  // namespace trellic_recorder::stream_source
