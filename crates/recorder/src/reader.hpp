#pragma once

// Parses a recording held whole in memory: the header, then one frame after
// another with each payload handed out as a view into the caller's buffer.
// Every malformed input ends in one ReadError that names the field.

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
};

struct ReadError {
  ReadErrorKind kind;
  std::string_view label;  // static field label
  std::uint64_t needed = 0;
  std::uint64_t left = 0;  // bytes from the field's start to the end of the buffer
  std::uint32_t version = 0;
  std::uint8_t byte = 0;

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

  std::string message() const;

  friend bool operator==(const ReadError&, const ReadError&) = default;
};

struct FrameView {
  std::int64_t timestamp = 0;
  std::uint32_t participant_idx = 0;
  std::uint32_t topic_idx = 0;
  format::SampleKind sample_kind = format::SampleKind::Alive;
  std::span<const std::uint8_t> payload;  // inside the reader's buffer
};

class RecordReader {
 public:
  // The caller keeps `bytes` alive as long as the reader and its frame views.
  explicit RecordReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  // Called once, first. Versions 0 and 1 are read alike.
  std::expected<format::Header, ReadError> parse_header();
  // The next frame, or nothing exactly at the end of the bytes.
  std::expected<std::optional<FrameView>, ReadError> next_frame_view();

  std::expected<std::uint32_t, ReadError> read_u32(std::string_view label);
  std::expected<std::string, ReadError> read_string(std::string_view label);

 private:
  std::uint64_t left() const { return bytes_.size() - position_; }
  // The next `count` bytes, consumed, or Truncated at `label`.
  std::expected<std::span<const std::uint8_t>, ReadError> take(std::uint64_t count, std::string_view label);
  template <typename T>
  std::expected<T, ReadError> read_le(std::string_view label);

  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace trellic_recorder::reader
