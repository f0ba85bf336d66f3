#pragma once

// A recording file read window by window, so that a file larger than memory
// can be parsed in place: a reader holds one window of the file at a time,
// plus whatever single frame is larger than a window.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>

#include "trellic/foundation/unique_fd.hpp"
#include "trellic/recorder/reader.hpp"

namespace trellic_recorder::file_source {

class FileSource final : public reader::ByteSource {
 public:
  // Bytes fetched per read when the frames are smaller.
  static constexpr std::uint64_t kWindowBytes = 256 * 1024;

  // Reads `fd` as a file of `size` bytes, its length when it was opened: the
  // bytes past it are never read, and a file cut shorter ends in Shrank.
  FileSource(trellic_foundation::unique_fd::UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}

  std::optional<std::uint64_t> size() const override { return size_; }
  std::expected<std::span<const std::uint8_t>, reader::ReadError> window(std::uint64_t offset,
                                                                         std::uint64_t count) override;
  // Reads nothing but the last byte passed over, to see that it is still there.
  std::expected<std::uint64_t, reader::ReadError> skip(std::uint64_t offset, std::uint64_t count) override;

 private:
  trellic_foundation::unique_fd::UniqueFd fd_;
  std::uint64_t size_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::uint64_t capacity_ = 0;
};

}  // namespace trellic_recorder::file_source
