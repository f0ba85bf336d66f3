#pragma once

// The capture loop: takes at most one sample per reader and pass, records
// each as a frame, prints progress every five seconds and stops on the stop
// signal or when the duration has passed. After passes that find nothing it
// rests, longer the longer nothing comes (up to 5 ms). Frames the session batches reach the
// file whenever a pass finds nothing, before each progress line and at the
// end.
//
// At the stop it drains: the readers take nothing more in (stop_intake),
// then every sample they took in, and so acknowledged to its writer, is
// recorded, however long the file takes, before the file is closed. A stop
// signal once the drain runs cuts it short: the samples still waiting are
// taken without being recorded and count as dropped. Signals that come
// while the intake stops belong to the stop.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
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
  // drains the readers and closes the recording. Each pass first runs the
  // interrupt action of a stop signal that came (run_pending_interrupt). The
  // loop takes each signal it sees out of `stop_signal` (leaving 0), so a
  // signal stored there during the drain is a further one, which cuts the
  // drain short.
  void run(std::atomic<int>& stop_signal, std::optional<std::chrono::nanoseconds> duration,
           std::chrono::steady_clock::time_point start);

  // Whether writing the file failed anywhere, the header of a recording
  // without samples and the closing included: the file is not whole then,
  // even when no sample was lost.
  bool write_failed() const { return write_failed_; }

  // One line per kind of session error that cost samples, with how many:
  // "recorder-bridge: N samples lost to: MESSAGE". Each kind was said once,
  // when it first came (a full disk fails every write from then on).
  void report_session_losses(std::ostream& err) const;

  // The session's counters, where `dropped` also holds the taken samples that
  // failed without the session counting them, those a cut-short drain left
  // unrecorded and the samples the readers lost before they could be taken,
  // so none goes unaccounted.
  trellic_recorder::session::SessionStats counters() const;

 private:
  // One pass over the readers; whether any handed over a sample.
  bool take_pass();
  // Stops the readers' intake and records what they hold, until they are
  // empty or a further stop signal comes (after the intake stopped); then
  // takes the rest unrecorded, counts it as dropped and says so.
  void drain(std::atomic<int>& stop_signal);
  // The progress line, when five seconds have passed since the last one.
  void report_progress_if_due();
  void record(const trellic_recorder::session::TopicKey& topic, ReaderRuntime::Sample sample);
  // Writes what the session batched, reporting a failure like a record's.
  void flush();
  // Writes the rest and closes the file, reporting a failure the same way.
  void close();
  // Reports a failed flush or close and notes it.
  void write_failure(const trellic_recorder::session::SessionError& error, std::uint64_t dropped_before);
  // Says a session error the first time its message comes, and adds the
  // samples it cost to that message's count.
  void session_error(const trellic_recorder::session::SessionError& error, std::uint64_t samples);

  // A session error's message and the samples lost to it so far.
  struct SessionLoss {
    std::string message;
    std::uint64_t samples = 0;
  };

  ReaderRuntime& readers_;
  std::span<const trellic_recorder::session::TopicKey> topics_;
  trellic_recorder::session::RecordingSession& session_;
  Clock& clock_;
  std::ostream& out_;
  std::ostream& err_;
  // Taken samples that were not recorded and that the session did not count.
  std::uint64_t uncounted_drops_ = 0;
  bool write_failed_ = false;
  // The kinds of session error said so far, at most kMaxSessionLosses; one
  // beyond them is said each time it comes.
  std::vector<SessionLoss> session_losses_;
  std::chrono::steady_clock::time_point last_progress_{};
  std::chrono::nanoseconds idle_pause_;  // after the next pass that finds nothing
};

}  // namespace trellic_recorder_bridge
