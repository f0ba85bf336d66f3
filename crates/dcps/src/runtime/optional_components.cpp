// The runtime's optional components: the security builtin stack, the builtin
// sinks and the ignore filter. Each slot's lock is held only to put a shared
// reference in or copy one out; the component itself is used after the slot
// is released, under its own locks.

#include "runtime/runtime_core.hpp"

namespace trellic_dcps::runtime {

namespace {

template <typename Value>
void install(OrderedMutex<Value>& slot, Value value) {
  if (auto held = slot.lock()) **held = std::move(value);
}

template <typename Value>
Value copy_out(OrderedMutex<Value>& slot) {
  auto held = slot.lock();
  if (!held) return Value{};
  return **held;
}

}  // namespace

SecurityStackRef RuntimeCore::install_security_stack() {
  auto stack = std::make_shared<OrderedMutex<SecurityBuiltinStack>>("security_stack", guid_prefix_,
                                                                    trellic_rtps::wire_types::kTrellicVendorId);
  install(security_stack_, SecurityStackRef(stack));
  return stack;
}

void RuntimeCore::install_builtin_sinks(BuiltinSinks sinks) {
  install(builtin_sinks_, std::optional<BuiltinSinks>(std::move(sinks)));
}

void RuntimeCore::install_ignore_filter(IgnoreFilterRef filter) { install(ignore_filter_, std::move(filter)); }

SecurityStackRef RuntimeCore::security_builtin_snapshot() const { return copy_out(security_stack_); }

std::optional<BuiltinSinks> RuntimeCore::builtin_sinks_snapshot() const { return copy_out(builtin_sinks_); }

IgnoreFilterRef RuntimeCore::ignore_filter_snapshot() const { return copy_out(ignore_filter_); }

}  // namespace trellic_dcps::runtime
