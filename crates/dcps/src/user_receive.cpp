// The user-traffic receive thread.

#include "crates/dcps/src/user_receive.hpp"

#include "crates/dcps/src/receive_loop.hpp"
#include "crates/dcps/src/runtime.hpp"
#include "crates/dcps/src/thread_bodies.hpp"

namespace trellic_dcps::runtime {

void recv_user_loop(DcpsRuntime& runtime, const std::atomic<bool>& stop) {
  receive_until_stopped(
      runtime, stop, runtime.sockets().user_socket, "recv-user", kUserBusyPoll,
      [&runtime](std::span<const std::uint8_t> bytes, RuntimeTime now) { handle_user_datagram(runtime, bytes, now); });
}

}  // namespace trellic_dcps::runtime
