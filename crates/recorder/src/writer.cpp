#include "crates/recorder/src/writer.hpp"

#include <vector>

#include "crates/foundation/src/checked.hpp"

namespace trellic_recorder::writer {

using trellic_foundation::checked::saturating_add;

std::string WriteError::message() const {
  switch (kind) {
    case WriteErrorKind::Io: return "io: " + io_message;
    case WriteErrorKind::HeaderAlreadyWritten: return "header already written";
    case WriteErrorKind::FrameBeforeHeader: return "frame written before header";
    case WriteErrorKind::IndexOutOfRange:
      return std::string(table) + "_idx " + std::to_string(index) + " >= " + std::string(table) + "_count " +
             std::to_string(count);
    case WriteErrorKind::TooLarge:
      return std::string(field) + " too large for trlcrec: " + std::to_string(size) + " exceeds " +
             std::to_string(format::kMaxFieldValue);
  }
  return "write error";
}

std::expected<void, WriteError> RecordWriter::write_header(const format::Header& header) {
  if (header_written_) return std::unexpected(WriteError::header_already_written());
  if (auto oversized = format::oversized_field(header)) return std::unexpected(WriteError::too_large(*oversized));
  std::vector<std::uint8_t> buffer;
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
  std::vector<std::uint8_t> buffer;
  buffer.reserve(frame.payload.size() + 32);
  frame.write(buffer);
  if (auto written = sink_->append(buffer); !written) return std::unexpected(WriteError::io(written.error().message));
  bytes_written_ = saturating_add<std::uint64_t>(bytes_written_, buffer.size());
  trellic_foundation::checked::saturating_increment(frames_written_);
  return {};
}

}  // namespace trellic_recorder::writer
