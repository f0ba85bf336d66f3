#pragma once

// The loop of the receive threads, but for the user receive thread of a
// process whose takes read the user socket too (user_receive_turns.hpp).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "receive/adaptive_poll.hpp"
#include "runtime/failure_guard.hpp"
#include "runtime/runtime_core.hpp"
#include "runtime/thread_tuning.hpp"

namespace trellic_dcps::runtime {

using trellic_transport_udp::udp_transport::ReceivedSegments;

// The longest the user receive thread asks for the next datagram without
// sleeping, while datagrams keep coming that soon. In a fast exchange the
// next datagram is due within microseconds, and a thread that sleeps in the
// system for each one spends more time being woken (an interrupt to an idle
// processor) than handling it.
inline constexpr std::chrono::microseconds kUserBusyPoll{50};

// The next receive on socket into buffer; now is set to the time read just
// before the receive call that returned. When nothing is queued, flush runs
// before the thread waits; then the socket is asked without waiting until
// the poll window ends or the poll loses its core (see adaptive_poll.hpp),
// and finally with its time-out.
template <typename Flush>
std::expected<ReceivedSegments, trellic_transport::RecvError> receive_next(const RuntimeCore& runtime,
                                                                           const UdpTransport& socket,
                                                                           std::span<std::uint8_t> buffer,
                                                                           AdaptivePoll& polling, RuntimeTime& now,
                                                                           Flush& flush) {
  auto nothing_queued = [](const auto& received) {
    return !received && received.error().kind == trellic_transport::RecvErrorKind::Timeout;
  };
  now = runtime.now();
  auto received = socket.recv_segments(buffer, false);
  if (!nothing_queued(received)) return received;
  flush();
  const RuntimeTime idle_since = runtime.now();
  now = idle_since;
  const RuntimeTime poll_end = idle_since + polling.window();
  while (now < poll_end) {
    received = socket.recv_segments(buffer, false);
    if (!nothing_queued(received)) {
      polling.waited(now - idle_since);
      return received;
    }
    const RuntimeTime previous_look = now;
    now = runtime.now();
    if (AdaptivePoll::lost_core(now - previous_look)) {
      polling.preempted();
      break;
    }
  }
  received = socket.recv_segments(buffer);
  polling.waited(runtime.now() - idle_since);
  return received;
}

// The number of cores the process may run on (those of its main thread), or
// nothing when the system does not say.
std::optional<int> cores_of_this_process();

// Applies the receive-thread tuning, then receives until the stop flag is
// set, handing each datagram to handle with the time read just before its
// receive call and the address it came from. Time-outs (1 s) and receive errors lead back to the stop test.
// Back-to-back datagrams of one sender come in one receive where the system
// coalesces them, and are handed over one by one. flush runs whenever the
// socket has nothing more queued, and when the loop ends.
template <typename Handle, typename Flush>
void receive_until_stopped(RuntimeCore& runtime, const std::atomic<bool>& stop, const UdpTransport& socket,
                           std::string_view short_name, std::chrono::nanoseconds busy_poll, Handle handle,
                           Flush flush) {
  const RuntimeConfig& config = runtime.config();
  apply_thread_tuning(short_name, config.recv_fifo_priority, config.recv_cpu_affinity);
  (void)socket.coalesce_receives();
  std::vector<std::uint8_t> buffer(trellic_transport_udp::udp_transport::kCoalescedReceiveSize);
  AdaptivePoll polling(AdaptivePoll::limit_for_cores(busy_poll, cores_of_this_process()));
  auto guarded_flush = [&] { run_guarded(short_name, flush); };
  while (!stop.load(std::memory_order_relaxed)) {
    RuntimeTime now{};
    auto received = receive_next(runtime, socket, buffer, polling, now, guarded_flush);
    if (!received) continue;
    received->for_each(buffer, [&](std::span<const std::uint8_t> datagram) {
      run_guarded(short_name, [&] { handle(datagram, now, received->source); });
    });
  }
  guarded_flush();
}

}  // namespace trellic_dcps::runtime
