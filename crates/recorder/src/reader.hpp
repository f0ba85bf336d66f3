#pragma once

// Parses a recording, held whole in memory or pulled window by window from a
// ByteSource: the header, then one frame after another with each payload
// handed out as a view into the bytes held. Every malformed input ends in one
// ReadError that names the field.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "crates/recorder/src/format.hpp"

namespace trellic_recorder::reader {

enum class ReadErrorKind : std::uint8_t {
  BadMagic,
  UnsupportedVersion,  // version
  Truncated,           // label, needed, left
  InvalidUtf8,         // label
  UnknownSampleKind,   // byte
  BadFrameMagic,       // byte
  Io,                  // error_number
  Shrank,              // the source ended before the length it had at open
};

struct ReadError {
  ReadErrorKind kind;
  std::string_view label;  // static field label
  std::uint64_t needed = 0;
  std::uint64_t left = 0;  // bytes from the field's start to the end of the buffer
  std::uint32_t version = 0;
  std::uint8_t byte = 0;
  int error_number = 0;

  static ReadError bad_magic() { return {.kind = ReadErrorKind::BadMagic}; }
  static ReadError unsupported_version(std::uint32_t version) {
    return {.kind = ReadErrorKind::UnsupportedVersion, .version = version};
  }
  static ReadError truncated(std::string_view label, std::uint64_t needed, std::uint64_t left) {
    return {.kind = ReadErrorKind::Truncated, .label = label, .needed = needed, .left = left};
  }
  static ReadError invalid_utf8(std::string_view label) { return {.kind = ReadErrorKind::InvalidUtf8, .label = label}; }
  static ReadError unknown_sample_kind(std::uint8_t byte) {
    return {.kind = ReadErrorKind::UnknownSampleKind, .byte = byte};
  }
  static ReadError bad_frame_magic(std::uint8_t byte) { return {.kind = ReadErrorKind::BadFrameMagic, .byte = byte}; }
  static ReadError io(int error_number) { return {.kind = ReadErrorKind::Io, .error_number = error_number}; }
  static ReadError shrank() { return {.kind = ReadErrorKind::Shrank}; }
  // Io and Shrank: the bytes could not be had, whatever they hold.
  bool is_source_failure() const { return kind == ReadErrorKind::Io || kind == ReadErrorKind::Shrank; }

  std::string message() const;

  friend bool operator==(const ReadError&, const ReadError&) = default;
};

struct FrameView {
  std::int64_t timestamp = 0;
  std::uint32_t participant_idx = 0;
  std::uint32_t topic_idx = 0;
  format::SampleKind sample_kind = format::SampleKind::Alive;
  // None in recordings of versions 0 and 1, which did not keep it.
  std::optional<format::EncapsulationId> encapsulation;
  std::span<const std::uint8_t> payload;  // inside the reader's bytes
};

// Where a reader pulls its bytes from when they are not all in memory.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The length, fixed when the source was opened.
  virtual std::uint64_t size() const = 0;
  // At least `count` bytes from `offset` on (offset + count <= size()),
  // valid until the next call; or Io, or Shrank if the bytes are gone.
  virtual std::expected<std::span<const std::uint8_t>, ReadError> window(std::uint64_t offset,
                                                                         std::uint64_t count) = 0;
};

class RecordReader {
 public:
  // The caller keeps `bytes` alive as long as the reader and its frame views.
  explicit RecordReader(std::span<const std::uint8_t> bytes) : bytes_(bytes), size_(bytes.size()) {}
  // The caller keeps `source` alive as long as the reader. A frame view
  // stays valid until the next call on the reader.
  explicit RecordReader(ByteSource& source) : size_(source.size()), source_(&source) {}

  // Called once, first. Versions 0 and 1 are read alike; version 2 frames
  // also carry their encapsulation identifier.
  std::expected<format::Header, ReadError> parse_header();
  // The next frame, or nothing exactly at the end of the bytes.
  std::expected<std::optional<FrameView>, ReadError> next_frame_view();

  std::expected<std::uint32_t, ReadError> read_u32(std::string_view label);
  std::expected<std::string, ReadError> read_string(std::string_view label);

 private:
  // Bytes from the read position to the end of the recording.
  std::uint64_t left() const { return size_ - (window_offset_ + position_); }
  // The next `count` bytes, consumed, or Truncated at `label`.
  std::expected<std::span<const std::uint8_t>, ReadError> take(std::uint64_t count, std::string_view label);
  template <typename T>
  std::expected<T, ReadError> read_le(std::string_view label);

  std::span<const std::uint8_t> bytes_;  // the window held, from window_offset_ on
  std::uint64_t window_offset_ = 0;
  std::size_t position_ = 0;  // inside bytes_
  std::uint64_t size_ = 0;
  ByteSource* source_ = nullptr;
  std::uint32_t version_ = format::kWrittenVersion;
};

}  // namespace trellic_recorder::reader
