// The three receive threads: each reads one socket and hands every datagram
// to the dispatcher.

#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "runtime/datagram_sending.hpp"
#include "trellic/dcps/receive/dispatcher.hpp"
#include "receive/receive_loop.hpp"
#include "trellic/dcps/runtime/runtime_core.hpp"
#include "runtime/thread_bodies.hpp"

namespace trellic_dcps::runtime {

namespace {

// Answers wait in the outbox until the socket has nothing more queued, so that
// those for one peer leave together; at most this many wait. A stream that
// keeps the socket from draining would otherwise hold back acknowledgements
// that its writer waits for before it writes more.
constexpr std::size_t kOutboxLimit = 16;

// Both metatraffic sockets carry SPDP, SEDP and liveliness alike. Their
// traffic is sparse: the threads sleep until it comes (no busy poll) and
// queue no answers.
void receive_metatraffic(RuntimeCore& runtime, const std::atomic<bool>& stop, const UdpTransport& socket,
                         std::string_view short_name) {
  Outbox unused;
  receive_until_stopped(
      runtime, stop, socket, short_name, std::chrono::nanoseconds::zero(),
      [&](std::span<const std::uint8_t> bytes, RuntimeTime now, const Locator&) {
        dispatch_datagram(runtime, Traffic::Metatraffic, bytes, now, unused);
      },
      [] {});
}

}  // namespace

std::optional<int> cores_of_this_process() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(::getpid(), sizeof set, &set) != 0) return std::nullopt;
  return CPU_COUNT(&set);
}

namespace {

// User traffic from socket; answers leave through the user socket, where
// writers expect them.
void receive_user_traffic(RuntimeCore& runtime, const std::atomic<bool>& stop, const UdpTransport& socket,
                          std::string_view short_name) {
  Outbox outbox;
  auto flush = [&] {
    send_datagrams(runtime.sockets().user_socket, outbox);
    outbox.clear();
  };
  receive_until_stopped(
      runtime, stop, socket, short_name, kUserBusyPoll,
      [&](std::span<const std::uint8_t> bytes, RuntimeTime now, const Locator& source) {
        dispatch_datagram(runtime, Traffic::User, bytes, now, outbox, source);
        if (outbox.size() >= kOutboxLimit) flush();
      },
      flush);
}

}  // namespace

namespace {

// The most datagrams one take receives: a take that finds a stream queued
// hands the rest to the receive thread instead of holding its caller.
constexpr std::size_t kTakeReceives = 16;

// Under the turn: receives what the user socket holds, without waiting, at
// most limit receives, and dispatches it; answers leave before it returns.
struct Drained {
  bool received = false;  // anything came
  bool emptied = false;   // the socket had nothing more
};
Drained dispatch_queued(RuntimeCore& runtime, UserReceiveTurn& turn, std::string_view short_name,
                        std::size_t limit) {
  const UdpTransport& socket = runtime.sockets().user_socket;
  turn.buffer.resize(trellic_transport_udp::udp_transport::kCoalescedReceiveSize);
  Outbox outbox;
  auto flush = [&] {
    send_datagrams(socket, outbox);
    outbox.clear();
  };
  Drained drained;
  for (std::size_t receives = 0; receives < limit; ++receives) {
    const RuntimeTime now = runtime.now();
    auto received = socket.recv_segments(turn.buffer, false);
    if (!received) {
      drained.emptied = received.error().kind == trellic_transport::RecvErrorKind::Timeout;
      break;
    }
    drained.received = true;
    received->for_each(turn.buffer, [&](std::span<const std::uint8_t> datagram) {
      run_guarded(short_name, [&] {
        dispatch_datagram(runtime, Traffic::User, datagram, now, outbox, received->source);
        if (outbox.size() >= kOutboxLimit) flush();
      });
    });
  }
  run_guarded(short_name, flush);
  return drained;
}

// The user receive thread of a process whose takes share the socket: stands
// aside while takes empty the socket, else waits until it is readable and
// receives in its turn.
void receive_user_traffic_in_turns(RuntimeCore& runtime, const std::atomic<bool>& stop,
                                   std::string_view short_name) {
  const RuntimeConfig& config = runtime.config();
  apply_thread_tuning(short_name, config.recv_fifo_priority, config.recv_cpu_affinity);
  const UdpTransport& socket = runtime.sockets().user_socket;
  (void)socket.coalesce_receives();
  UserReceiveTurn& turn = runtime.user_receive_turn();
  constexpr int kStopTestMs = 1000;
  while (!stop.load(std::memory_order_relaxed)) {
    const std::int64_t emptied_ns = turn.emptied_by_take_ns.load(std::memory_order_relaxed);
    if (emptied_ns != UserReceiveTurn::kNever) {
      const RuntimeTime emptied{std::chrono::nanoseconds(emptied_ns)};
      const auto since = trellic_rtps::runtime_clock::elapsed_since(runtime.now(), emptied);
      if (since < UserReceiveTurn::kStandAside) {
        std::this_thread::sleep_for(UserReceiveTurn::kStandAside - since);
        continue;
      }
    }
    pollfd readable{.fd = socket.native_handle(), .events = POLLIN, .revents = 0};
    if (::poll(&readable, 1, kStopTestMs) <= 0) continue;
    std::lock_guard<std::mutex> hold(turn.mutex);
    (void)dispatch_queued(runtime, turn, short_name, SIZE_MAX);
  }
}

}  // namespace

void recv_user_loop(RuntimeCore& runtime, const std::atomic<bool>& stop) {
  if (runtime.user_receive_turn().shared) {
    receive_user_traffic_in_turns(runtime, stop, "recv-user");
  } else {
    receive_user_traffic(runtime, stop, runtime.sockets().user_socket, "recv-user");
  }
}

bool receive_queued_user_traffic(RuntimeCore& runtime) {
  UserReceiveTurn& turn = runtime.user_receive_turn();
  if (!turn.shared || runtime.stop_requested()) return false;
  std::unique_lock<std::mutex> hold(turn.mutex, std::try_to_lock);
  if (!hold.owns_lock()) return false;
  const RuntimeTime now = runtime.now();
  const Drained drained = dispatch_queued(runtime, turn, "take", kTakeReceives);
  if (drained.emptied) {
    turn.emptied_by_take_ns.store(now.time_since_epoch().count(), std::memory_order_relaxed);
  }
  return drained.received;
}

// A writer's datagram for every reader behind the default multicast locator:
// reader 00 00 00 00 reaches the local readers matched with its writer, and
// one of a writer no local reader matches is dropped at that lookup.
void recv_user_multicast_loop(RuntimeCore& runtime, const std::atomic<bool>& stop) {
  if (const auto& socket = runtime.sockets().user_multicast_rx) {
    receive_user_traffic(runtime, stop, *socket, "recv-user-mc");
  }
}

// The SPDP port is also the metatraffic multicast locator that the
// participant announces, so peers may send SEDP traffic there (one datagram
// for all the participants that share it): it goes to SEDP as on the unicast
// port.
void recv_spdp_loop(RuntimeCore& runtime, const std::atomic<bool>& stop) {
  receive_metatraffic(runtime, stop, runtime.sockets().spdp_multicast_rx, "recv-spdp-mc");
}

void recv_metatraffic_loop(RuntimeCore& runtime, const std::atomic<bool>& stop) {
  receive_metatraffic(runtime, stop, runtime.sockets().metatraffic_rx, "recv-meta");
}

}  // namespace trellic_dcps::runtime
