#include "endpoints/writer_flow_window.hpp"

#include <algorithm>
#include <limits>

#include "trellic/rtps/endpoints/reliable_writer.hpp"

namespace trellic_rtps::writer_flow_window {

namespace {

// A sample sent at once carries a heartbeat with the final flag, which a
// reader that misses nothing leaves unanswered, until the reader's
// unacknowledged data reaches this fraction of the window; then it asks for
// an acknowledgement. A request-reply exchange thus costs no acknowledgement
// per sample (and no sample waits behind one in flight), while the window and
// the history still move on.
constexpr std::uint64_t kAcknowledgementEvery = 8;
// How far past its first missing sample a reader that asks for repairs is
// taken to keep samples: what one acknowledgement's bitmap can name.
constexpr SequenceNumber kRepairRoom = 256;

}  // namespace

void FlowWindow::observe_progress(std::span<ReaderProxy> proxies, RuntimeTime now) const {
  for (auto& proxy : proxies) {
    if (proxy.acked_sn != proxy.acked_at_last_look) {
      proxy.acked_at_last_look = proxy.acked_sn;
      proxy.owing_since.reset();
    }
    if (proxy.acked_sn >= last_sn_) {
      proxy.owing_since.reset();
    } else if (!proxy.owing_since) {
      proxy.owing_since = now;
    }
  }
}

SequenceNumber FlowWindow::retention_floor(std::span<const ReaderProxy> proxies) const {
  SequenceNumber floor = std::numeric_limits<SequenceNumber>::max();
  for (const auto& proxy : proxies) {
    if (proxy.reliable) floor = std::min(floor, proxy.acked_sn);
  }
  return floor;
}

bool FlowWindow::past_retention(const ReaderProxy& proxy, std::uint64_t retention_bytes) const {
  if (!proxy.reliable || !proxy.silent || proxy.acked_sn >= last_sn_) return false;
  return outstanding_bytes(proxy, retention_bytes) > retention_bytes;
}

std::uint64_t FlowWindow::held_for_silent(std::span<const ReaderProxy> proxies, SequenceNumber up_to) const {
  std::optional<SequenceNumber> furthest_behind;
  for (const auto& proxy : proxies) {
    if (!proxy.reliable || !proxy.silent || proxy.acked_sn >= up_to) continue;
    furthest_behind = std::min(furthest_behind.value_or(proxy.acked_sn), proxy.acked_sn);
  }
  if (!furthest_behind) return 0;
  return history_.bytes_above(*furthest_behind) - history_.bytes_above(up_to) +
         history_.count_between(*furthest_behind, up_to) * reliable_writer::kSampleOverhead;
}

std::uint64_t FlowWindow::outstanding_bytes(const ReaderProxy& proxy, std::uint64_t limit) const {
  if (proxy.acked_sn >= last_sn_) return 0;
  // The count is capped where it alone would pass the limit.
  constexpr auto overhead = reliable_writer::kSampleOverhead;
  const auto samples =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(last_sn_ - proxy.acked_sn), limit / overhead + 1);
  return history_.bytes_above(proxy.acked_sn) + samples * overhead;
}

bool FlowWindow::holds_back(const ReaderProxy& proxy) const {
  if (outstanding_bytes(proxy, window_bytes_) >= window_bytes_) return true;
  // Sending further ahead of the repairs would have the reader drop those
  // too and ask for them again.
  return proxy.repairing && last_sn_ - proxy.acked_sn > kRepairRoom;
}

bool FlowWindow::wants_answer_after_write(const ReaderProxy& proxy) const {
  return !on() || !paces(proxy) || outstanding_bytes(proxy, window_bytes_) >= window_bytes_ / kAcknowledgementEvery;
}

std::optional<std::chrono::nanoseconds> FlowWindow::wait(std::span<ReaderProxy> proxies, RuntimeTime now,
                                                         std::chrono::nanoseconds silence_bound) const {
  if (!on()) return std::nullopt;
  observe_progress(proxies, now);
  std::optional<std::chrono::nanoseconds> wait;
  for (auto& proxy : proxies) {
    if (!counts(proxy) || !holds_back(proxy)) continue;
    const RuntimeTime since = proxy.owing_since.value_or(now);
    const std::chrono::nanoseconds owed = runtime_clock::elapsed_since(now, since);
    if (owed >= silence_bound) {
      proxy.silent = true;
      continue;
    }
    wait = std::min(wait.value_or(std::chrono::nanoseconds::max()), silence_bound - owed);
  }
  return wait;
}

}  // namespace trellic_rtps::writer_flow_window
