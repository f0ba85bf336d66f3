#pragma once

// Writes a header and then frames to a byte sink, and refuses frames whose
// indices lie outside the written tables. The header, and by default each
// frame, is one whole sink write; a writer with a batch gathers frames and
// writes them together, which a high sample rate needs (one system call per
// small frame costs more than the frame).

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "trellic/recorder/format.hpp"
#include "trellic/recorder/sink.hpp"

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
  // With `batch_bytes` 0 every frame goes to the sink on its own; otherwise
  // frames wait in a batch that goes out in one write once it holds
  // `batch_bytes`, or on flush(). A batch the sink refuses is retried frame
  // by frame, so that only the frames that cannot be written are lost.
  explicit RecordWriter(std::unique_ptr<sink::ByteSink> sink, std::size_t batch_bytes = 0)
      : sink_(std::move(sink)), batch_bytes_(batch_bytes) {}
  RecordWriter(RecordWriter&&) = default;
  RecordWriter& operator=(RecordWriter&&) = delete;
  // Writes what is still batched; a failure then goes unreported, so owners
  // that care flush() first.
  ~RecordWriter();

  std::expected<void, WriteError> write_header(const format::Header& header);
  // An Io error here may come from the batch this frame completed.
  std::expected<void, WriteError> write_frame(const format::Frame& frame);
  // Writes the batched frames, if any.
  std::expected<void, WriteError> flush();
  // Writes the batched frames and closes the sink; the first failure of the
  // two. Nothing is written afterwards.
  std::expected<void, WriteError> close();

  // What the sink accepted, header included in the bytes.
  std::uint64_t frames_written() const { return frames_written_; }
  std::uint64_t bytes_written() const { return bytes_written_; }
  // Frames that passed the checks but that the sink refused.
  std::uint64_t frames_lost() const { return frames_lost_; }

 private:
  void count_written(std::uint64_t frames, std::uint64_t bytes);

  std::unique_ptr<sink::ByteSink> sink_;
  std::size_t batch_bytes_;
  std::vector<std::uint8_t> batch_;
  std::vector<std::size_t> batch_frame_ends_;  // offset after each batched frame
  std::uint64_t frames_lost_ = 0;
  bool header_written_ = false;
  std::uint32_t participant_count_ = 0;
  std::uint32_t topic_count_ = 0;
  std::uint64_t frames_written_ = 0;
  std::uint64_t bytes_written_ = 0;
};

}  // namespace trellic_recorder::writer
