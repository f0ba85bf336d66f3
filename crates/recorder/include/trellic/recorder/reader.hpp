#pragma once

// Parses a recording, held whole in memory or pulled window by window from a
// ByteSource (a file or a pipe): the header, then one frame after another with
// each payload handed out as a view into the bytes held, or passed over when
// only its length is wanted. Every malformed input ends in one ReadError that
// names the field.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "trellic/foundation/endian.hpp"
#include "trellic/recorder/format.hpp"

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
  PayloadTooLarge,     // needed: the length; beyond format::kMaxPayloadBytes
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
  static ReadError payload_too_large(std::uint32_t length) {
    return {.kind = ReadErrorKind::PayloadTooLarge, .needed = length};
  }
  // Io and Shrank: the bytes could not be had, whatever they hold.
  bool is_source_failure() const { return kind == ReadErrorKind::Io || kind == ReadErrorKind::Shrank; }

  std::string message() const;

  friend bool operator==(const ReadError&, const ReadError&) = default;
};

// A frame's fields without its payload.
struct FrameInfo {
  std::int64_t timestamp = 0;
  std::uint32_t participant_idx = 0;
  std::uint32_t topic_idx = 0;
  format::SampleKind sample_kind = format::SampleKind::Alive;
  // None in recordings of versions 0 and 1, which did not keep it.
  std::optional<format::EncapsulationId> encapsulation;
  std::uint32_t payload_len = 0;

  friend bool operator==(const FrameInfo&, const FrameInfo&) = default;
};

// A frame's fields with a view of its payload, whose length is payload_len.
struct FrameView : FrameInfo {
  std::span<const std::uint8_t> payload;  // inside the reader's bytes
};

// Where a reader pulls its bytes from when they are not all in memory. The
// reader asks for offsets that never move backwards.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The length when it is known up front (a regular file), else none (a
  // pipe: its end shows when it comes).
  virtual std::optional<std::uint64_t> size() const = 0;
  // The bytes from `offset` on, valid until the next call: at least `count`
  // of them, or all that are left when the input ends sooner (a known size
  // is never asked past). Io, or Shrank if bytes within the size are gone.
  virtual std::expected<std::span<const std::uint8_t>, ReadError> window(std::uint64_t offset,
                                                                         std::uint64_t count) = 0;
  // Moves past `count` bytes from `offset` without handing them out: how many
  // there were, fewer than `count` only where the input ends.
  virtual std::expected<std::uint64_t, ReadError> skip(std::uint64_t offset, std::uint64_t count) = 0;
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
  // The version the header names (0, 1 or 2), once parse_header succeeded.
  std::uint32_t version() const { return version_; }
  // The next frame, or nothing exactly at the end of the bytes. A payload
  // longer than format::kMaxPayloadBytes is PayloadTooLarge, before any of
  // it is read.
  std::expected<std::optional<FrameView>, ReadError> next_frame_view() {
    FrameInfo frame;
    const std::uint8_t* payload = nullptr;
    if (!read_whole_frame_in_window(frame, payload)) return next_frame_view_slowly();
    return FrameView{frame, std::span<const std::uint8_t>(payload, frame.payload_len)};
  }
  // The same without the payload, which is passed over: a frame as large as
  // the file is never held. A payload longer than format::kMaxPayloadBytes is
  // PayloadTooLarge here too.
  std::expected<std::optional<FrameInfo>, ReadError> next_frame_info() {
    FrameInfo frame;
    const std::uint8_t* payload = nullptr;
    if (!read_whole_frame_in_window(frame, payload)) return next_frame_info_slowly();
    return frame;
  }
  // Reads the frames from the read position to the end as next_frame_info
  // does, handing each to `each` (a callable taking a const FrameInfo& and
  // returning whether to go on), until the end, the first ReadError or a
  // false from `each`. The frames that lie whole in the window held are read
  // in one loop with `each` inline: the way through a recording at the least
  // cost per frame.
  template <typename Each>
  std::expected<void, ReadError> for_each_frame_info(Each&& each) {
    const std::size_t encapsulation_bytes = encapsulation_bytes_;
    while (true) {
      // The position is kept in a local while `each` runs: what it writes
      // cannot then make the loop read the reader's members again.
      const std::uint8_t* const held_bytes = bytes_.data();
      const std::size_t held_size = bytes_.size();
      std::size_t position = position_;
      FrameInfo frame;
      bool go_on = true;
      while (go_on) {
        const std::size_t length =
            parse_whole_frame(held_bytes + position, held_size - position, encapsulation_bytes, frame);
        if (length == 0) break;
        position += length;
        go_on = each(static_cast<const FrameInfo&>(frame));
      }
      position_ = position;
      if (!go_on) return {};
      auto next = next_frame_info_slowly();
      if (!next) return std::unexpected(next.error());
      if (!*next || !each(static_cast<const FrameInfo&>(**next))) return {};
    }
  }

  std::expected<std::uint32_t, ReadError> read_u32(std::string_view label);
  std::expected<std::string, ReadError> read_string(std::string_view label);

 private:
  // Bytes of the window held from the read position on.
  std::size_t held() const { return bytes_.size() - position_; }
  // Bytes from the read position to the end of the recording, or (size not
  // known) a lower bound: those held.
  std::uint64_t left() const { return size_ ? *size_ - (window_offset_ + position_) : held(); }
  // Whether the read position is at the end of the recording.
  std::expected<bool, ReadError> at_end();
  // The next `count` bytes, consumed, or Truncated at `label`.
  std::expected<std::span<const std::uint8_t>, ReadError> take(std::uint64_t count, std::string_view label);
  // Consumes the next `count` bytes without holding them, or Truncated.
  std::expected<void, ReadError> pass_over(std::uint64_t count, std::string_view label);
  template <typename T>
  std::expected<T, ReadError> read_le(std::string_view label);
  // Magic, timestamp, both indices, sample kind and payload length.
  static constexpr std::size_t kFrameFieldsWithoutEncapsulation = 22;

  // Most frames lie whole in the window held: such a frame, when well formed,
  // is read in place here, inline in the caller's loop, from the `held`
  // bytes at `fields`. Returns its length, fields and payload; 0 when it is
  // not whole or not well formed, for the field-by-field path that also names
  // what is wrong.
  static std::size_t parse_whole_frame(const std::uint8_t* fields, std::size_t held, std::size_t encapsulation_bytes,
                                       FrameInfo& frame) {
    using trellic_foundation::endian::load_le;
    const std::size_t fields_bytes = kFrameFieldsWithoutEncapsulation + encapsulation_bytes;
    if (held < fields_bytes) return 0;
    const std::uint8_t kind = fields[17];
    constexpr auto kLastKind = static_cast<std::uint8_t>(format::SampleKind::NotAliveUnregistered);
    if (fields[0] != format::kFrameMagic || kind > kLastKind) return 0;
    frame.payload_len = load_le<std::uint32_t>(fields + 18 + encapsulation_bytes);
    // A payload beyond the largest sample is left to the slow path, which refuses it.
    if (held - fields_bytes < frame.payload_len || frame.payload_len > format::kMaxPayloadBytes) return 0;
    frame.timestamp = load_le<std::int64_t>(fields + 1);
    frame.participant_idx = load_le<std::uint32_t>(fields + 9);
    frame.topic_idx = load_le<std::uint32_t>(fields + 13);
    frame.sample_kind = static_cast<format::SampleKind>(kind);
    if (encapsulation_bytes != 0) frame.encapsulation = format::EncapsulationId{fields[18], fields[19]};
    return fields_bytes + frame.payload_len;
  }
  // parse_whole_frame at the read position, moving past the frame; false
  // leaves the position where it was.
  bool read_whole_frame_in_window(FrameInfo& frame, const std::uint8_t*& payload) {
    const std::uint8_t* fields = bytes_.data() + position_;
    const std::size_t length = parse_whole_frame(fields, held(), encapsulation_bytes_, frame);
    if (length == 0) return false;
    payload = fields + (length - frame.payload_len);
    position_ += length;
    return true;
  }
  std::expected<std::optional<FrameView>, ReadError> next_frame_view_slowly();
  std::expected<std::optional<FrameInfo>, ReadError> next_frame_info_slowly();
  // Everything of the next frame up to its payload, field by field, with the
  // label of the field that runs short; nothing at the end.
  std::expected<std::optional<FrameInfo>, ReadError> read_frame_fields();

  std::span<const std::uint8_t> bytes_;  // the window held, from window_offset_ on
  std::uint64_t window_offset_ = 0;
  std::size_t position_ = 0;  // inside bytes_
  std::optional<std::uint64_t> size_;
  ByteSource* source_ = nullptr;
  std::uint32_t version_ = format::kWrittenVersion;
  std::size_t encapsulation_bytes_ = 2;  // in each frame of version_
};

}  // namespace trellic_recorder::reader
