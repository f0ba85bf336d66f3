#pragma once

// A record writer behind one lock, with the header it writes before the first
// frame, the lookups from topic and participant to table positions, and
// counters that any thread reads without the lock.

#include <atomic>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "trellic/foundation/sync.hpp"
#include "trellic/recorder/format.hpp"
#include "trellic/recorder/writer.hpp"

namespace trellic_recorder::session {

struct TopicKey {
  std::string name;
  std::string type_name;

  friend bool operator==(const TopicKey&, const TopicKey&) = default;
};

struct Inner {
  writer::RecordWriter writer;
  format::Header header;
  std::vector<std::pair<TopicKey, std::uint32_t>> topic_index;
  std::vector<std::pair<format::Guid, std::uint32_t>> participant_index;
  std::int64_t time_base = 0;
  bool header_written = false;
  // A record or flush has tried to write the header, whatever came of it.
  bool header_tried = false;
  std::uint64_t header_bytes = 0;  // of the writer's bytes, the header's
  // Samples lost before they reached the writer's frames: unknown topic, or a
  // header that could not be written.
  std::uint64_t dropped_before_writer = 0;
};

enum class SessionErrorKind : std::uint8_t { Writer, Poisoned };

struct SessionError {
  SessionErrorKind kind;
  writer::WriteError writer_error{};  // Writer

  std::string message() const;
};

struct SessionStats {
  std::uint64_t recorded = 0;  // frames written
  std::uint64_t dropped = 0;   // samples that did not become a frame (unknown topic, sink failure)
  std::uint64_t bytes = 0;     // bytes of the frames written

  friend bool operator==(const SessionStats&, const SessionStats&) = default;
};

class RecordingSession {
 public:
  RecordingSession(writer::RecordWriter writer, format::Header header);

  // Records one sample captured at `capture_time` (real-time nanoseconds since
  // the Unix epoch), its payload serialized as `encapsulation` names. The
  // header goes out with the first call.
  std::expected<void, SessionError> record(const TopicKey& topic, const format::Guid& participant,
                                           format::SampleKind sample_kind, std::int64_t capture_time,
                                           std::vector<std::uint8_t> payload,
                                           format::EncapsulationId encapsulation = {0x00, 0x07});

  // Brings the sink up to date: the header, if nothing has tried to write it
  // yet, so a session that takes no sample still leaves a recording of no
  // frames; then the frames the writer still batches. A failed frame write
  // loses them and counts them as dropped; a failed header is tried again by
  // the next record, not by every flush.
  std::expected<void, SessionError> flush();
  // flush(), then closes the sink: the recording is complete when neither
  // fails. Nothing is recorded afterwards.
  std::expected<void, SessionError> close();

  // Each counter read on its own: the three need not stem from one instant.
  // Frames count as recorded once the sink has them.
  SessionStats stats() const;

 private:
  // Writes the header unless it is written, under the lock.
  static std::expected<void, writer::WriteError> write_header(Inner& inner);
  // Sets the counters from the writer's statistics, under the lock.
  void publish_counters(const Inner& inner);

  trellic_foundation::sync::Mutex<Inner> inner_;
  std::atomic<std::uint64_t> recorded_{0};
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint64_t> bytes_{0};
};

}  // namespace trellic_recorder::session
