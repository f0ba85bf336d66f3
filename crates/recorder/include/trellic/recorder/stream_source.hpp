#pragma once

// A recording read from a pipe, a socket or a device as it arrives: only the
// bytes not yet parsed are held, one chunk's worth when frames are small and
// as much as the frame being read when one is larger, so memory stays flat
// however long the input runs.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>

#include "trellic/foundation/unique_fd.hpp"
#include "trellic/recorder/reader.hpp"

namespace trellic_recorder::stream_source {

class StreamSource final : public reader::ByteSource {
 public:
  // Room kept for reading while frames are smaller than this.
  static constexpr std::size_t kChunkBytes = 256 * 1024;

  explicit StreamSource(trellic_foundation::unique_fd::UniqueFd fd) : fd_(std::move(fd)) {}

  std::optional<std::uint64_t> size() const override { return std::nullopt; }
  std::expected<std::span<const std::uint8_t>, reader::ReadError> window(std::uint64_t offset,
                                                                         std::uint64_t count) override;
  std::expected<std::uint64_t, reader::ReadError> skip(std::uint64_t offset, std::uint64_t count) override;

  // The bytes of memory the source holds now.
  std::size_t capacity() const { return capacity_; }

 private:
  // Forgets the bytes before `offset`, which the reader has parsed.
  void drop_before(std::uint64_t offset);
  // Moves the held bytes to the front of a buffer of `capacity` bytes.
  void move_to_front(std::size_t capacity);
  // One read into the free room after the held bytes; 0 at the end.
  std::expected<std::size_t, reader::ReadError> read_some();

  trellic_foundation::unique_fd::UniqueFd fd_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;  // the held bytes are buffer_[begin_, end_)
  std::size_t end_ = 0;
  std::uint64_t begin_offset_ = 0;  // input offset of buffer_[begin_]
  bool ended_ = false;
};

}  // namespace trellic_recorder::stream_source
