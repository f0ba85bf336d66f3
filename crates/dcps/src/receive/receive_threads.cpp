// The four receive threads: each reads one socket and hands every datagram
// to the dispatcher. The user multicast one ends at once when that socket
// could not be joined.

#include <sched.h>
#include <unistd.h>

#include "receive/dispatcher.hpp"
#include "receive/receive_loop.hpp"
#include "receive/user_dispatch.hpp"
#include "receive/user_reader_run.hpp"
#include "receive/user_receive_turns.hpp"
#include "runtime/runtime_core.hpp"
#include "runtime/thread_bodies.hpp"

namespace trellic_dcps::runtime {

namespace {

// Both metatraffic sockets carry SPDP, SEDP and liveliness alike. Their
// traffic is sparse: the threads sleep until it comes (no busy poll) and
// queue no answers.
void receive_metatraffic(RuntimeCore& runtime, const std::atomic<bool>& stop, const UdpTransport& socket,
                         std::string_view short_name) {
  Outbox unused;
  receive_until_stopped(
      runtime, stop, socket, short_name, std::chrono::nanoseconds::zero(),
      [&](std::span<const std::uint8_t> bytes, RuntimeTime now, const Locator& source) {
        dispatch_datagram(runtime, Traffic::Metatraffic, bytes, now, unused, source);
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
  UserDispatch user(runtime);
  receive_until_stopped(
      runtime, stop, socket, short_name, kUserBusyPoll,
      [&](std::span<const std::uint8_t> bytes, RuntimeTime now, const Locator& source) {
        user.dispatch(bytes, now, source);
      },
      [&] { user.flush(); });
}

}  // namespace

void recv_user_loop(RuntimeCore& runtime, const std::atomic<bool>& stop) {
  if (runtime.user_receive_turn().shared) {
    receive_user_traffic_in_turns(runtime, stop, "recv-user");
  } else {
    receive_user_traffic(runtime, stop, runtime.sockets().user_socket, "recv-user");
  }
}

// A writer's datagram for every reader behind the default multicast locator:
// reader 00 00 00 00 reaches the local readers matched with its writer, and
// one of a writer no local reader matches is dropped at that lookup, not
// counted: it may be for the readers of another participant in the group.
void recv_user_multicast_loop(RuntimeCore& runtime, const std::atomic<bool>& stop) {
  count_unknown_writers_on_this_thread(false);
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
