// The DDS-Security builtin stack's side of the metatraffic path. The stack
// takes the datagram the dispatcher already decoded and picks out the
// submessages of its endpoints itself; its answers leave with the tick pass.

#include "receive/endpoint_handlers.hpp"
#include "trellic/dcps/runtime/runtime_core.hpp"

namespace trellic_dcps::runtime {

void to_security_stack(RuntimeCore& runtime, const trellic_rtps::datagram::ParsedDatagram& parsed,
                       RuntimeTime now) {
  const auto stack_ref = runtime.security_builtin_snapshot();
  if (!stack_ref) return;
  if (auto stack = stack_ref->lock()) (void)(*stack)->handle_datagram(parsed, now);
}

}  // namespace trellic_dcps::runtime
