/*
 * Encodes one header and then frames for a byte sink. The header goes to the sink at once. Frames
 * are checked against the table sizes saved from the header and for oversized fields before any
 * byte is encoded, then gathered in a batch that is handed over when it reaches batch_bytes_, or
 * on flush, close or destruction. flush counts frames and bytes only for what the sink accepted.
 * If the sink refuses a batch of several frames, flush offers them again one by one and counts
 * each refusal in frames_lost_.
 */
#include "trellic/recorder/writer.hpp"

#include <algorithm>
#include <span>

#include "trellic/foundation/checked.hpp"

namespace trellic_recorder::writer {

using trellic_foundation::checked::saturating_add;

std::string WriteError::message() const {
  switch (kind) {
    case WriteErrorKind::Io: return "io: " + io_message;
    case WriteErrorKind::HeaderAlreadyWritten: return "header already written";
    case WriteErrorKind::FrameBeforeHeader: return "frame written before header";
    case WriteErrorKind::IndexOutOfRange:
      // For example "participant_idx 3 >= participant_count 2".
      return std::string(table) + "_idx " + std::to_string(index) + " >= " + std::string(table) + "_count " +
             std::to_string(count);
    case WriteErrorKind::TooLarge:
      return std::string(field) + " too large for trlcrec: " + std::to_string(size) + " exceeds " +
             std::to_string(format::kMaxFieldValue);
  }
  return "write error";
}

RecordWriter::~RecordWriter() {
  // Any flush error is dropped here; only close reports it.
  if (sink_) (void)flush();
}

std::expected<void, WriteError> RecordWriter::write_header(const format::Header& header) {
  if (header_written_) return std::unexpected(WriteError::header_already_written());
  if (auto oversized = format::oversized_field(header)) return std::unexpected(WriteError::too_large(*oversized));
  std::vector<std::uint8_t> buffer;
  // Only an estimate: 64 bytes plus 32 per table entry. The vector still grows if the names are
  // longer.
  buffer.reserve(64 + 32 * (header.participants.size() + header.topics.size()));
  header.write(buffer);
  if (auto written = sink_->append(buffer); !written) return std::unexpected(WriteError::io(written.error().message));
  bytes_written_ = saturating_add<std::uint64_t>(bytes_written_, buffer.size());
  // Both tables passed the size check above, so their lengths fit a u32.
  participant_count_ = static_cast<std::uint32_t>(header.participants.size());
  topic_count_ = static_cast<std::uint32_t>(header.topics.size());
  header_written_ = true;
  return {};
}

std::expected<void, WriteError> RecordWriter::write_frame(const format::Frame& frame) {
  if (!header_written_) return std::unexpected(WriteError::frame_before_header());
  if (frame.participant_idx >= participant_count_) {
    return std::unexpected(WriteError::index_out_of_range("participant", frame.participant_idx, participant_count_));
  }
  if (frame.topic_idx >= topic_count_) {
    return std::unexpected(WriteError::index_out_of_range("topic", frame.topic_idx, topic_count_));
  }
  if (auto oversized = format::oversized_field(frame)) return std::unexpected(WriteError::too_large(*oversized));
  // Reserved at the first frame of a batch: batch_bytes_, or the frame's own size if one frame is
  // larger than that.
  if (batch_.empty()) batch_.reserve(std::max(batch_bytes_, frame.encoded_size()));
  frame.write(batch_);
  batch_frame_ends_.push_back(batch_.size());
  // A batch is sent as soon as it reaches batch_bytes_, so it can go past that size by up to one
  // frame.
  if (batch_.size() < batch_bytes_) return {};
  return flush();
}

std::expected<void, WriteError> RecordWriter::flush() {
  if (batch_frame_ends_.empty()) return {};
  // The batch leaves the writer before the sink sees it, so that nothing of
  // it is written twice even when the sink throws.
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> frame_ends;
  bytes.swap(batch_);
  frame_ends.swap(batch_frame_ends_);
  std::expected<void, WriteError> result;
  if (auto written = sink_->append(bytes); written) {
    count_written(frame_ends.size(), bytes.size());
  } else if (frame_ends.size() == 1) {
    frames_lost_ = saturating_add<std::uint64_t>(frames_lost_, 1);
    result = std::unexpected(WriteError::io(written.error().message));
  } else {
    // The sink took none of it; one frame at a time it may still take those
    // that fit (a size limit, a nearly full disk).
    std::size_t start = 0;
    for (const std::size_t end : frame_ends) {
      const auto frame = std::span<const std::uint8_t>(bytes).subspan(start, end - start);
      start = end;
      if (auto one = sink_->append(frame); one) {
        count_written(1, frame.size());
      } else {
        frames_lost_ = saturating_add<std::uint64_t>(frames_lost_, 1);
        // Only the first refusal is returned; later ones are counted in frames_lost_.
        if (result) result = std::unexpected(WriteError::io(one.error().message));
      }
    }
  }
  // Their memory serves the next batch.
  bytes.clear();
  frame_ends.clear();
  batch_.swap(bytes);
  batch_frame_ends_.swap(frame_ends);
  return result;
}

std::expected<void, WriteError> RecordWriter::close() {
  // The sink is closed even when flush fails, and a flush error is returned ahead of a close
  // error.
  auto flushed = flush();
  auto closed = sink_->close();
  if (!flushed) return flushed;
  if (!closed) return std::unexpected(WriteError::io(closed.error().message));
  return {};
}

void RecordWriter::count_written(std::uint64_t frames, std::uint64_t bytes) {
  frames_written_ = saturating_add<std::uint64_t>(frames_written_, frames);
  bytes_written_ = saturating_add<std::uint64_t>(bytes_written_, bytes);
}

}  // namespace trellic_recorder::writer
