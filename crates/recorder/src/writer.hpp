#pragma once

// Writes a header and then frames to a byte sink, one whole record per sink
// write, and refuses frames whose indices lie outside the written tables.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "crates/recorder/src/format.hpp"
#include "crates/recorder/src/sink.hpp"

namespace trellic_recorder::writer {

enum class WriteErrorKind : std::uint8_t {
  Io,
  HeaderAlreadyWritten,
  FrameBeforeHeader,
  IndexOutOfRange,
  TooLarge,  // a count or length that its u32 field cannot hold
};

struct WriteError {
  WriteErrorKind kind;
  std::string io_message;        // Io: the sink's text
  std::string_view table;        // IndexOutOfRange: "participant" or "topic"
  std::uint32_t index = 0;       // IndexOutOfRange
  std::uint32_t count = 0;       // IndexOutOfRange
  std::string_view field;        // TooLarge: which table, text or payload
  std::uint64_t size = 0;        // TooLarge

  static WriteError io(std::string message) { return {.kind = WriteErrorKind::Io, .io_message = std::move(message)}; }
  static WriteError header_already_written() { return {.kind = WriteErrorKind::HeaderAlreadyWritten}; }
  static WriteError frame_before_header() { return {.kind = WriteErrorKind::FrameBeforeHeader}; }
  static WriteError index_out_of_range(std::string_view table, std::uint32_t index, std::uint32_t count) {
    return {.kind = WriteErrorKind::IndexOutOfRange, .table = table, .index = index, .count = count};
  }
  static WriteError too_large(format::OversizedField oversized) {
    return {.kind = WriteErrorKind::TooLarge, .field = oversized.field, .size = oversized.size};
  }

  std::string message() const;
};

class RecordWriter {
 public:
  explicit RecordWriter(std::unique_ptr<sink::ByteSink> sink) : sink_(std::move(sink)) {}

  std::expected<void, WriteError> write_header(const format::Header& header);
  std::expected<void, WriteError> write_frame(const format::Frame& frame);

  std::uint64_t frames_written() const { return frames_written_; }
  std::uint64_t bytes_written() const { return bytes_written_; }

 private:
  std::unique_ptr<sink::ByteSink> sink_;
  bool header_written_ = false;
  std::uint32_t participant_count_ = 0;
  std::uint32_t topic_count_ = 0;
  std::uint64_t frames_written_ = 0;
  std::uint64_t bytes_written_ = 0;
};

}  // namespace trellic_recorder::writer
