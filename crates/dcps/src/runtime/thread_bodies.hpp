#pragma once

// The bodies of the runtime's five threads. Each takes the runtime, which it
// uses without owning, and the stop flag, which it tests before each receive
// or pass; each returns once it finds the flag set.

#include <atomic>

namespace trellic_dcps::runtime {

class RuntimeCore;

// "trlc-recv-spdp-mc": multicast metatraffic on the domain port to
// participant discovery, SEDP and writer liveliness.
void recv_spdp_loop(RuntimeCore& runtime, const std::atomic<bool>& stop);
// "trlc-recv-meta": unicast metatraffic to participant discovery, SEDP and
// writer liveliness.
void recv_metatraffic_loop(RuntimeCore& runtime, const std::atomic<bool>& stop);
// "trlc-recv-user": user traffic to the local readers and writers.
void recv_user_loop(RuntimeCore& runtime, const std::atomic<bool>& stop);
// "trlc-recv-umc": user traffic sent to the default multicast locator.
void recv_user_multicast_loop(RuntimeCore& runtime, const std::atomic<bool>& stop);
// "trlc-tick": beacons, SEDP, liveliness, reliable endpoints and timers.
void tick_loop(RuntimeCore& runtime, const std::atomic<bool>& stop);

}  // namespace trellic_dcps::runtime
