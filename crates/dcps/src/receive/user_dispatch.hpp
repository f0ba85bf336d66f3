#pragma once

// Hands user datagrams to the dispatcher and sends the answers they produce
// through the user socket, where writers expect them.

#include <cstddef>
#include <cstdint>
#include <span>

#include "receive/dispatcher.hpp"
#include "runtime/runtime_core.hpp"

namespace trellic_dcps::runtime {

// Answers wait in the outbox until the socket has nothing more queued, so that
// those for one peer leave together; at most this many wait. A stream that
// keeps the socket from draining would otherwise hold back acknowledgements
// that its writer waits for before it writes more.
inline constexpr std::size_t kOutboxLimit = 16;

class UserDispatch {
 public:
  explicit UserDispatch(RuntimeCore& runtime) : runtime_(runtime) {}

  // Dispatches one datagram received at now from source; sends the waiting
  // answers once kOutboxLimit of them wait.
  void dispatch(std::span<const std::uint8_t> datagram, RuntimeTime now, const Locator& source);

  // Sends every waiting answer.
  void flush();

 private:
  RuntimeCore& runtime_;
  Outbox outbox_;
};

}  // namespace trellic_dcps::runtime
