/*
 * Keeps one outbox of answers across dispatched datagrams; flush sends it through the user socket
 * and empties it.
 */
#include "receive/user_dispatch.hpp"

#include "runtime/datagram_sending.hpp"

namespace trellic_dcps::runtime {

void UserDispatch::dispatch(std::span<const std::uint8_t> datagram, RuntimeTime now, const Locator& source) {
  dispatch_datagram(runtime_, Traffic::User, datagram, now, outbox_, source);
  // A single datagram may add several answers, so the outbox can exceed the limit before it is
  // sent.
  if (outbox_.size() >= kOutboxLimit) flush();
}

void UserDispatch::flush() {
  send_datagrams(runtime_.sockets().user_socket, outbox_);
  outbox_.clear();
}

}  // namespace trellic_dcps::runtime
