// Takes and the receive thread sharing the user socket, one at a time.

#include "receive/user_receive_turns.hpp"

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

#include "receive/receive_loop.hpp"
#include "receive/user_dispatch.hpp"
#include "runtime/runtime_core.hpp"

namespace trellic_dcps::runtime {

namespace {

// The most receives of one take: a take that finds a stream queued leaves
// the rest to the receive thread instead of holding its caller.
constexpr std::size_t kTakeReceives = 16;
// The most receives of one turn of the receive thread, which then looks at
// the stop flag again: a flood must not keep it from ending.
constexpr std::size_t kThreadReceives = 256;
// How often the receive thread looks at the stop flag while nothing comes.
constexpr int kStopTestMs = 1000;

// Whether the calling thread is inside a take's receive: a listener runs
// there and must not ask for a turn again (that of its own runtime is held
// by this very thread).
thread_local bool inside_take = false;

// Marks the calling thread as inside a take for the scope's life.
class InsideTake {
 public:
  InsideTake() { inside_take = true; }
  ~InsideTake() { inside_take = false; }
  InsideTake(const InsideTake&) = delete;
  InsideTake& operator=(const InsideTake&) = delete;
};

struct Drained {
  bool received = false;  // anything came
  bool emptied = false;   // the socket had nothing more
};

// Under the turn: receives what the user socket holds, without waiting, in
// at most limit receives, and dispatches it; answers leave before it
// returns.
Drained dispatch_queued(RuntimeCore& runtime, UserReceiveTurn& turn, std::string_view short_name,
                        std::size_t limit) {
  const UdpTransport& socket = runtime.sockets().user_socket;
  turn.buffer.resize(trellic_transport_udp::udp_transport::kCoalescedReceiveSize);
  UserDispatch user(runtime);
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
      run_guarded(short_name, [&] { user.dispatch(datagram, now, received->source); });
    });
  }
  run_guarded(short_name, [&] { user.flush(); });
  return drained;
}

// How long the receive thread still stands aside at now: zero when takes
// have not kept the socket empty lately.
std::chrono::nanoseconds stand_aside_left(const RuntimeCore& runtime, const UserReceiveTurn& turn) {
  const std::int64_t emptied_ns = turn.emptied_by_takes_ns.load(std::memory_order_relaxed);
  if (emptied_ns == UserReceiveTurn::kNever) return std::chrono::nanoseconds::zero();
  const RuntimeTime emptied{std::chrono::nanoseconds(emptied_ns)};
  const auto since = trellic_rtps::runtime_clock::elapsed_since(runtime.now(), emptied);
  return since < UserReceiveTurn::kStandAside ? UserReceiveTurn::kStandAside - since
                                              : std::chrono::nanoseconds::zero();
}

}  // namespace

void receive_user_traffic_in_turns(RuntimeCore& runtime, const std::atomic<bool>& stop,
                                   std::string_view short_name) {
  const RuntimeConfig& config = runtime.config();
  apply_thread_tuning(short_name, config.recv_fifo_priority, config.recv_cpu_affinity);
  const UdpTransport& socket = runtime.sockets().user_socket;
  (void)socket.coalesce_receives();
  UserReceiveTurn& turn = runtime.user_receive_turn();
  while (!stop.load(std::memory_order_relaxed)) {
    if (const auto left = stand_aside_left(runtime, turn); left > std::chrono::nanoseconds::zero()) {
      std::this_thread::sleep_for(left);
      continue;
    }
    pollfd readable{.fd = socket.native_handle(), .events = POLLIN, .revents = 0};
    if (::poll(&readable, 1, kStopTestMs) <= 0) continue;
    std::lock_guard<std::mutex> hold(turn.mutex);
    (void)dispatch_queued(runtime, turn, short_name, kThreadReceives);
  }
}

bool receive_queued_user_traffic(RuntimeCore& runtime) {
  UserReceiveTurn& turn = runtime.user_receive_turn();
  // The runtime's own threads receive in their loops: a listener called on
  // one of them, or inside a take, is refused.
  if (!turn.shared || runtime.stop_requested() || runtime.on_own_thread() || inside_take) return false;
  std::unique_lock<std::mutex> hold(turn.mutex, std::try_to_lock);
  if (!hold.owns_lock()) return false;
  const InsideTake inside;
  const RuntimeTime now = runtime.now();
  const Drained drained = dispatch_queued(runtime, turn, "take", kTakeReceives);
  if (drained.emptied) {
    const std::int64_t now_ns = now.time_since_epoch().count();
    const std::int64_t previous_ns = std::exchange(turn.emptied_by_take_ns, now_ns);
    if (previous_ns != UserReceiveTurn::kNever &&
        now_ns - previous_ns <= std::chrono::nanoseconds(UserReceiveTurn::kTakesApart).count()) {
      turn.emptied_by_takes_ns.store(now_ns, std::memory_order_relaxed);
    }
  }
  return drained.received;
}

}  // namespace trellic_dcps::runtime
