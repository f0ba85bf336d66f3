/*
 * Turns captured samples into frames of one recording, with the writer, header and lookup tables
 * behind one lock. The header is written lazily by the first record or flush that needs it. Topics
 * and participants are found by linear search in tables built from the header. After each write
 * the counters are copied into atomics, so stats reads them without the lock. close flushes, then
 * closes the writer even when the flush failed, and reports the flush failure first.
 */
#include "trellic/recorder/session.hpp"

#include <optional>

#include "trellic/foundation/checked.hpp"

namespace trellic_recorder::session {

namespace {

// Positions follow header order, so a topic's index is its place in header.topics, the same table
// the writer writes.
Inner make_inner(writer::RecordWriter writer, format::Header header) {
  Inner inner{.writer = std::move(writer), .header = std::move(header)};
  std::uint32_t position = 0;
  for (const format::TopicEntry& topic : inner.header.topics) {
    inner.topic_index.push_back({TopicKey{topic.name, topic.type_name}, position++});
  }
  position = 0;
  for (const format::ParticipantEntry& participant : inner.header.participants) {
    inner.participant_index.push_back({participant.guid, position++});
  }
  inner.time_base = inner.header.time_base;
  return inner;
}

}  // namespace

std::string SessionError::message() const {
  switch (kind) {
    case SessionErrorKind::Writer: return "writer: " + writer_error.message();
    case SessionErrorKind::Poisoned: return "session mutex poisoned";
  }
  return "session error";
}

RecordingSession::RecordingSession(writer::RecordWriter writer, format::Header header)
    : inner_(make_inner(std::move(writer), std::move(header))) {}

std::expected<void, SessionError> RecordingSession::record(const TopicKey& topic, const format::Guid& participant,
                                                           format::SampleKind sample_kind,
                                                           std::int64_t capture_time,
                                                           std::vector<std::uint8_t> payload,
                                                           format::EncapsulationId encapsulation) {
  auto locked = inner_.lock();
  if (!locked) return std::unexpected(SessionError{.kind = SessionErrorKind::Poisoned});
  Inner& inner = **locked;

  // A sample lost to a failed sink write counts as dropped; the sink has
  // already cut the torn record off, so the file stays readable.
  auto writer_failure = [this, &inner](writer::WriteError error) {
    publish_counters(inner);
    return std::unexpected(SessionError{.kind = SessionErrorKind::Writer, .writer_error = std::move(error)});
  };

  // Every record tries the header again until it succeeds, because write_header returns early only
  // once header_written is set.
  if (auto written = write_header(inner); !written) {
    // Only an Io failure of the header counts this sample as dropped.
    if (written.error().kind == writer::WriteErrorKind::Io) ++inner.dropped_before_writer;
    return writer_failure(written.error());
  }

  std::optional<std::uint32_t> topic_idx;
  for (const auto& [entry, position] : inner.topic_index) {
    if (entry == topic) {
      topic_idx = position;
      break;
    }
  }
  // A topic missing from the header is counted as dropped and published, yet the call reports
  // success.
  if (!topic_idx) {
    ++inner.dropped_before_writer;
    publish_counters(inner);
    return {};
  }
  // A participant not in the table takes index 0 instead of being dropped.
  std::uint32_t participant_idx = 0;
  for (const auto& [guid, position] : inner.participant_index) {
    if (guid == participant) {
      participant_idx = position;
      break;
    }
  }

  const format::Frame frame{
      // Saturates instead of wrapping when the clock and the base lie more
      // than the i64 range apart.
      .timestamp = trellic_foundation::checked::saturating_sub(capture_time, inner.time_base),
      .participant_idx = participant_idx,
      .topic_idx = *topic_idx,
      .sample_kind = sample_kind,
      .encapsulation = encapsulation,
      .payload = std::move(payload),
  };
  // The counters are published on failure too, so frames the writer lost appear in dropped.
  if (auto written = inner.writer.write_frame(frame); !written) return writer_failure(written.error());
  publish_counters(inner);
  return {};
}

std::expected<void, SessionError> RecordingSession::flush() {
  auto locked = inner_.lock();
  if (!locked) return std::unexpected(SessionError{.kind = SessionErrorKind::Poisoned});
  Inner& inner = **locked;
  // Tries the header only when no record has tried it yet; after a failed attempt, flush goes
  // straight to the writer.
  if (!inner.header_tried) {
    if (auto written = write_header(inner); !written) {
      return std::unexpected(SessionError{.kind = SessionErrorKind::Writer, .writer_error = written.error()});
    }
  }
  auto flushed = inner.writer.flush();
  publish_counters(inner);
  if (!flushed) return std::unexpected(SessionError{.kind = SessionErrorKind::Writer, .writer_error = flushed.error()});
  return {};
}

std::expected<void, SessionError> RecordingSession::close() {
  // flush takes and releases the lock on its own, so it has to finish before close locks again.
  auto flushed = flush();
  auto locked = inner_.lock();
  if (!locked) return std::unexpected(SessionError{.kind = SessionErrorKind::Poisoned});
  // The writer is closed whatever flush returned, so the sink is closed even after a failed write.
  auto closed = (**locked).writer.close();
  // When both fail, the flush failure is the one returned.
  if (!flushed) return flushed;
  if (!closed) return std::unexpected(SessionError{.kind = SessionErrorKind::Writer, .writer_error = closed.error()});
  return {};
}

std::expected<void, writer::WriteError> RecordingSession::write_header(Inner& inner) {
  // header_tried is set before the write, so a failed attempt is still remembered.
  if (inner.header_written) return {};
  inner.header_tried = true;
  if (auto written = inner.writer.write_header(inner.header); !written) return written;
  inner.header_written = true;
  // Remembered so that the published byte count covers frames only; e.g. 120 bytes written with a
  // 40-byte header publishes 80.
  inner.header_bytes = inner.writer.bytes_written();
  return {};
}

void RecordingSession::publish_counters(const Inner& inner) {
  recorded_.store(inner.writer.frames_written(), std::memory_order_relaxed);
  bytes_.store(inner.writer.bytes_written() - inner.header_bytes, std::memory_order_relaxed);
  // Samples dropped before the writer and frames the sink refused are summed without wrapping.
  dropped_.store(trellic_foundation::checked::saturating_add(inner.dropped_before_writer, inner.writer.frames_lost()),
                 std::memory_order_relaxed);
}

// The three loads are separate, so they may come from different moments, e.g. recorded from after
// a write and bytes from before it.
SessionStats RecordingSession::stats() const {
  return {
      .recorded = recorded_.load(std::memory_order_relaxed),
      .dropped = dropped_.load(std::memory_order_relaxed),
      .bytes = bytes_.load(std::memory_order_relaxed),
  };
}

}  // namespace trellic_recorder::session
