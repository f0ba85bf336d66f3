#pragma once

// Renewing remote participants' leases from user traffic without locking the
// participants cache for every datagram of a stream: a thread renews one
// participant of one runtime at most once per kLeaseRenewalInterval. Leases
// last seconds, so a renewal up to that much late costs nothing. Each
// sending address takes its own turn, whatever port it sends from: the
// cache refuses a renewal from an address that does not speak for the
// participant, and a stranger's datagrams must not use up the participant's
// own turns (nor, from many ports, push them out of the memory).

#include <array>
#include <chrono>
#include <cstddef>
#include <optional>

#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_dcps::runtime {

inline constexpr std::chrono::milliseconds kLeaseRenewalInterval{100};

// The participants one thread renewed last, for any runtime it serves.
class LeaseRenewals {
 public:
  // Whether the lease of prefix's participant in runtime is due a renewal
  // from a datagram that came from the address of from (none: not known; the
  // port does not count) at now (that runtime's time); when it is, it counts
  // as renewed at now.
  bool due(const void* runtime, const trellic_rtps::wire_types::GuidPrefix& prefix,
           const std::optional<trellic_rtps::wire_types::Locator>& from, trellic_rtps::runtime_clock::RuntimeTime now);

 private:
  struct Renewed {
    const void* runtime = nullptr;
    trellic_rtps::wire_types::GuidPrefix prefix{};
    std::optional<trellic_rtps::wire_types::Locator> from;  // its port 0
    trellic_rtps::runtime_clock::RuntimeTime at{};
  };
  // A few senders at once stay remembered; more take turns at the slots (and
  // are renewed more often, never less).
  static constexpr std::size_t kRemembered = 8;
  std::array<Renewed, kRemembered> renewed_{};
  std::size_t next_slot_ = 0;
};

}  // namespace trellic_dcps::runtime
