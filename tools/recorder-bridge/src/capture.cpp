#include "capture.hpp"

#include <algorithm>

#include "trellic/foundation/checked.hpp"
#include "interrupt.hpp"

namespace trellic_recorder_bridge {

namespace {

using trellic_recorder::session::SessionStats;
using trellic_recorder::session::TopicKey;

// After a pass that found nothing the loop rests, first briefly, then twice
// as long after each further empty pass up to the longest pause: a stream
// that pauses for a moment is taken up again at once (while the loop sleeps,
// a reader's bounded queue fills and holds its writer back), and an idle
// bridge still wakes only 200 times a second.
constexpr std::chrono::microseconds kShortestIdlePause{50};
constexpr std::chrono::milliseconds kLongestIdlePause{5};
constexpr std::chrono::seconds kProgressInterval{5};
// Frames name the bridge's own participant entry.
constexpr trellic_recorder::format::Guid kBridgeGuid{};
// Kinds of session error remembered (and said once each): a failing file
// gives one or two (the disk full, an I/O error).
constexpr std::size_t kMaxSessionLosses = 8;

}  // namespace

CaptureLoop::CaptureLoop(ReaderRuntime& readers, std::span<const TopicKey> topics,
                         trellic_recorder::session::RecordingSession& session, Clock& clock, std::ostream& out,
                         std::ostream& err)
    : readers_(readers),
      topics_(topics),
      session_(session),
      clock_(clock),
      out_(out),
      err_(err),
      idle_pause_(kShortestIdlePause) {}

void CaptureLoop::run(std::atomic<int>& stop_signal, std::optional<std::chrono::nanoseconds> duration,
                      std::chrono::steady_clock::time_point start) {
  last_progress_ = start;
  for (;;) {
    // The handler only records a stop signal; its action (which sets
    // `stop_signal` in the bridge) runs here.
    run_pending_interrupt();
    if (const int signal_number = stop_signal.exchange(0, std::memory_order_relaxed); signal_number != 0) {
      out_ << "recorder-bridge: " << interrupt_signal_name(signal_number) << " received, draining..." << std::endl;
      break;
    }
    if (duration && clock_.monotonic_now() - start >= *duration) {
      out_ << "recorder-bridge: duration reached" << std::endl;
      break;
    }
    if (!take_pass()) {
      // Nothing waits: what the session batched goes to the file before the
      // loop rests, so a quiet stream is on disk within one pass.
      flush();
      clock_.sleep_for(idle_pause_);
      idle_pause_ = std::min<std::chrono::nanoseconds>(2 * idle_pause_, kLongestIdlePause);
    } else {
      idle_pause_ = kShortestIdlePause;
    }
    report_progress_if_due();
  }
  drain(stop_signal);
  close();
}

void CaptureLoop::drain(std::atomic<int>& stop_signal) {
  // Nothing more comes in, nor is acknowledged, so the drain ends: what the
  // readers hold now is all they took in.
  readers_.stop_intake();
  // Signals that came while the intake stopped belong to the stop (a burst
  // of them, a key pressed twice): only one that comes once the drain runs
  // cuts it short.
  run_pending_interrupt();
  stop_signal.store(0, std::memory_order_relaxed);
  for (;;) {
    run_pending_interrupt();
    if (const int signal_number = stop_signal.exchange(0, std::memory_order_relaxed); signal_number != 0) {
      // Asked again to stop: the rest is taken without waiting for the file.
      std::uint64_t left = 0;
      for (std::size_t reader = 0; reader < topics_.size(); ++reader) {
        while (readers_.take(reader)) ++left;
      }
      uncounted_drops_ = trellic_foundation::checked::saturating_add(uncounted_drops_, left);
      out_ << "recorder-bridge: " << interrupt_signal_name(signal_number)
           << " received while draining, drain cut short: " << left << " samples not recorded" << std::endl;
      return;
    }
    // A pass that finds nothing finds the readers empty for good.
    if (!take_pass()) return;
    report_progress_if_due();
  }
}

void CaptureLoop::report_progress_if_due() {
  const auto now = clock_.monotonic_now();
  if (now - last_progress_ < kProgressInterval) return;
  flush();
  const SessionStats stats = counters();
  out_ << "  recorded=" << stats.recorded << " dropped=" << stats.dropped << " bytes=" << stats.bytes << std::endl;
  last_progress_ = now;
}

bool CaptureLoop::take_pass() {
  bool handled = false;
  for (std::size_t reader = 0; reader < topics_.size(); ++reader) {
    auto sample = readers_.take(reader);
    if (!sample) continue;
    record(topics_[reader], std::move(*sample));
    handled = true;
  }
  return handled;
}

void CaptureLoop::record(const TopicKey& topic, ReaderRuntime::Sample sample) {
  const std::uint64_t dropped_before = session_.stats().dropped;
  auto recorded = session_.record(topic, kBridgeGuid, trellic_recorder::format::SampleKind::Alive,
                                  clock_.realtime_nanos(), std::move(sample.payload), sample.encapsulation);
  if (recorded) return;
  // The session counts only the samples that a failed file write lost.
  std::uint64_t lost = session_.stats().dropped - dropped_before;
  if (lost == 0) {
    ++uncounted_drops_;
    lost = 1;
  }
  session_error(recorded.error(), lost);
}

void CaptureLoop::flush() {
  const std::uint64_t dropped_before = session_.stats().dropped;
  if (auto flushed = session_.flush(); !flushed) write_failure(flushed.error(), dropped_before);
}

void CaptureLoop::close() {
  const std::uint64_t dropped_before = session_.stats().dropped;
  if (auto closed = session_.close(); !closed) write_failure(closed.error(), dropped_before);
}

void CaptureLoop::write_failure(const trellic_recorder::session::SessionError& error, std::uint64_t dropped_before) {
  session_error(error, session_.stats().dropped - dropped_before);
  write_failed_ = true;
}

void CaptureLoop::session_error(const trellic_recorder::session::SessionError& error, std::uint64_t samples) {
  std::string message = error.message();
  const auto known = std::find_if(session_losses_.begin(), session_losses_.end(),
                                  [&](const SessionLoss& loss) { return loss.message == message; });
  if (known != session_losses_.end()) {
    known->samples = trellic_foundation::checked::saturating_add(known->samples, samples);
    return;
  }
  err_ << "session error: " << message << '\n';
  if (session_losses_.size() < kMaxSessionLosses) session_losses_.push_back({std::move(message), samples});
}

void CaptureLoop::report_session_losses(std::ostream& err) const {
  for (const SessionLoss& loss : session_losses_) {
    if (loss.samples != 0) err << "recorder-bridge: " << loss.samples << " samples lost to: " << loss.message << '\n';
  }
}

SessionStats CaptureLoop::counters() const {
  SessionStats stats = session_.stats();
  stats.dropped = trellic_foundation::checked::saturating_add(stats.dropped, uncounted_drops_);
  stats.dropped = trellic_foundation::checked::saturating_add(stats.dropped, readers_.samples_lost());
  return stats;
}

}  // namespace trellic_recorder_bridge
