#include "receive/lease_renewals.hpp"

namespace trellic_dcps::runtime {

bool LeaseRenewals::due(const void* runtime, const trellic_rtps::wire_types::GuidPrefix& prefix,
                        const std::optional<trellic_rtps::wire_types::Locator>& from,
                        trellic_rtps::runtime_clock::RuntimeTime now) {
  std::optional<trellic_rtps::wire_types::Locator> address = from;
  if (address) address->port = 0;
  for (Renewed& renewed : renewed_) {
    if (renewed.runtime != runtime || renewed.prefix != prefix || renewed.from != address) continue;
    // A time before the last renewal belongs to another runtime that was
    // at the same address: due as well.
    if (now >= renewed.at && now - renewed.at < kLeaseRenewalInterval) return false;
    renewed.at = now;
    return true;
  }
  renewed_[next_slot_] = Renewed{runtime, prefix, address, now};
  next_slot_ = (next_slot_ + 1) % kRemembered;
  return true;
}

}  // namespace trellic_dcps::runtime
