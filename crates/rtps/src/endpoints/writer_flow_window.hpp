#pragma once

// A reliable writer's flow control: how much one reader may have
// unacknowledged before writes wait, when a reader that makes no progress
// counts as silent, which samples the history keeps, and when a sample sent
// at once asks for an acknowledgement. Only reliable readers take part: a
// best-effort reader never acknowledges and never holds the writer back.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/endpoints/history_cache.hpp"
#include "trellic/rtps/endpoints/reader_proxy.hpp"

namespace trellic_rtps::writer_flow_window {

using history_cache::HistoryCache;
using reader_proxy::ReaderProxy;
using runtime_clock::RuntimeTime;
using wire_types::SequenceNumber;

// The window of one writer as it stands: window_bytes per reader (0: no flow
// control), over the writer's history and its last written sample.
class FlowWindow {
 public:
  FlowWindow(std::uint64_t window_bytes, const HistoryCache& history, SequenceNumber last_sn)
      : window_bytes_(window_bytes), history_(history), last_sn_(last_sn) {}

  bool on() const { return window_bytes_ != 0; }
  // Whether a reader's progress holds the writer back at all.
  static bool counts(const ReaderProxy& proxy) { return proxy.reliable && !proxy.silent; }
  // Whether samples for the reader wait to share a datagram while it owes an
  // acknowledgement: a reliable reader that has acknowledged at all (one
  // that never did may not know the writer yet, and gets every sample at once).
  static bool paces(const ReaderProxy& proxy) { return proxy.reliable && proxy.acknowledged_ever; }
  // Notes acknowledgement progress and since when each reader owes one.
  void observe_progress(std::span<ReaderProxy> proxies, RuntimeTime now) const;
  // Samples at or below this may leave the history: what every reliable
  // reader has acknowledged, a silent one included (see past_retention).
  SequenceNumber retention_floor(std::span<const ReaderProxy> proxies) const;
  // Whether what a silent reader has not acknowledged has grown past
  // retention_bytes (payload plus kSampleOverhead per sample).
  bool past_retention(const ReaderProxy& proxy, std::uint64_t retention_bytes) const;
  // What the history holds numbered at most up_to for silent readers: for
  // the one furthest behind, payload plus kSampleOverhead per sample held.
  std::uint64_t held_for_silent(std::span<const ReaderProxy> proxies, SequenceNumber up_to) const;
  // Whether the heartbeat riding with a sample sent at once asks proxy for
  // an acknowledgement.
  bool wants_answer_after_write(const ReaderProxy& proxy) const;
  // Nothing when the next write may go now; otherwise how long until the
  // reader that holds it back counts as silent (marking those that now do).
  std::optional<std::chrono::nanoseconds> wait(std::span<ReaderProxy> proxies, RuntimeTime now,
                                               std::chrono::nanoseconds silence_bound) const;

 private:
  // What the reader has not acknowledged, payload plus kSampleOverhead per
  // sample, counted up to where it reaches limit.
  std::uint64_t outstanding_bytes(const ReaderProxy& proxy, std::uint64_t limit) const;
  // Its window is full, or it asks for repairs and new samples would land
  // beyond the room it keeps past its first missing one.
  bool holds_back(const ReaderProxy& proxy) const;

  std::uint64_t window_bytes_;
  const HistoryCache& history_;
  SequenceNumber last_sn_;
};

}  // namespace trellic_rtps::writer_flow_window
