// The user-traffic receive thread.

#include "crates/dcps/src/user_receive.hpp"

#include "crates/dcps/src/datagram_sending.hpp"
#include "crates/dcps/src/receive_loop.hpp"
#include "crates/dcps/src/runtime.hpp"
#include "crates/dcps/src/thread_bodies.hpp"

namespace trellic_dcps::runtime {

namespace {

// Answers wait in the outbox until the socket has nothing more queued, so that
// those for one peer leave together; at most this many wait. A stream that
// keeps the socket from draining would otherwise hold back acknowledgements
// that its writer waits for before it writes more.
constexpr std::size_t kOutboxLimit = 16;

}  // namespace

void recv_user_loop(DcpsRuntime& runtime, const std::atomic<bool>& stop) {
  Outbox outbox;
  auto flush = [&] {
    send_datagrams(runtime.sockets().user_socket, outbox);
    outbox.clear();
  };
  receive_until_stopped(
      runtime, stop, runtime.sockets().user_socket, "recv-user", kUserBusyPoll,
      [&](std::span<const std::uint8_t> bytes, RuntimeTime now) {
        handle_user_datagram(runtime, bytes, now, outbox);
        if (outbox.size() >= kOutboxLimit) flush();
      },
      flush);
}

}  // namespace trellic_dcps::runtime
