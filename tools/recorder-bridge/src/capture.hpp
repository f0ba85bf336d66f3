#pragma once

// The capture loop: takes at most one sample per reader and pass, records
// each as a frame, prints progress every five seconds and stops on the stop
// signal or when the duration has passed. After passes that find nothing it
// rests, longer the longer nothing comes (up to 5 ms). Frames the session batches reach the
// file whenever a pass finds nothing, before each progress line and at the
// end.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <vector>

#include "trellic/recorder/session.hpp"
#include "clock.hpp"
#include "reader_runtime.hpp"

namespace trellic_recorder_bridge {

class CaptureLoop {
 public:
  // `topics[i]` is the topic of reader i.
  CaptureLoop(ReaderRuntime& readers, std::span<const trellic_recorder::session::TopicKey> topics,
              trellic_recorder::session::RecordingSession& session, Clock& clock, std::ostream& out,
              std::ostream& err);

  // Runs from `start` until `stop_signal` holds a signal number (SIGINT or
  // SIGTERM; 0 while none came) or `duration` (if any) has passed, then
  // closes the recording. Each pass first runs the interrupt action of a stop
  // signal that came (run_pending_interrupt).
  void run(const std::atomic<int>& stop_signal, std::optional<std::chrono::nanoseconds> duration,
           std::chrono::steady_clock::time_point start);

  // Whether writing the file failed anywhere, the header of a recording
  // without samples and the closing included: the file is not whole then,
  // even when no sample was lost.
  bool write_failed() const { return write_failed_; }

  // The session's counters, where `dropped` also holds the taken samples that
  // failed without the session counting them and the samples the readers
  // lost before they could be taken, so none goes unaccounted.
  trellic_recorder::session::SessionStats counters() const;

 private:
  // One pass over the readers; whether any handed over a sample.
  bool take_pass();
  void record(const trellic_recorder::session::TopicKey& topic, ReaderRuntime::Sample sample);
  // Writes what the session batched, reporting a failure like a record's.
  void flush();
  // Writes the rest and closes the file, reporting a failure the same way.
  void close();
  // Reports a failed flush or close and notes it.
  void write_failure(const trellic_recorder::session::SessionError& error);

  ReaderRuntime& readers_;
  std::span<const trellic_recorder::session::TopicKey> topics_;
  trellic_recorder::session::RecordingSession& session_;
  Clock& clock_;
  std::ostream& out_;
  std::ostream& err_;
  std::uint64_t uncounted_drops_ = 0;
  bool write_failed_ = false;
  std::chrono::nanoseconds idle_pause_;  // after the next pass that finds nothing
};

}  // namespace trellic_recorder_bridge
