// The DDS-Security builtin stack's side of the metatraffic path: the
// dispatcher hands it the submessages that address the stack's endpoints, one
// at a time; its answers leave with the tick pass.

#include "receive/endpoint_handlers.hpp"
#include "runtime/runtime_core.hpp"

namespace trellic_dcps::runtime {

void to_security_stack(RuntimeCore& runtime, const SubmessageContext& context, const ReaderBound& input,
                       RuntimeTime now) {
  const auto stack_ref = runtime.security_builtin_snapshot();
  if (!stack_ref) return;
  trellic_discovery::security::stack::SecurityTraffic dropped;
  if (auto stack = stack_ref->lock()) (*stack)->handle(context, input, now, dropped);
}

void to_security_stack(RuntimeCore& runtime, const SubmessageContext& context, const WriterBound& input,
                       RuntimeTime now) {
  const auto stack_ref = runtime.security_builtin_snapshot();
  if (!stack_ref) return;
  if (auto stack = stack_ref->lock()) (*stack)->handle(context, input, now);
}

}  // namespace trellic_dcps::runtime
