#pragma once

// The loop shared by the three receive threads.

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>

#include "crates/dcps/src/failure_guard.hpp"
#include "crates/dcps/src/runtime.hpp"
#include "crates/dcps/src/thread_tuning.hpp"

namespace trellic_dcps::runtime {

// Applies the receive-thread tuning, then receives until the stop flag is
// set, handing each datagram to handle with the time read just before its
// receive call. Time-outs (1 s) and receive errors lead back to the stop test.
template <typename Handle>
void receive_until_stopped(DcpsRuntime& runtime, const std::atomic<bool>& stop, const UdpTransport& socket,
                           std::string_view short_name, Handle handle) {
  const RuntimeConfig& config = runtime.config();
  apply_thread_tuning(short_name, config.recv_fifo_priority, config.recv_cpu_affinity);
  while (!stop.load(std::memory_order_relaxed)) {
    const RuntimeTime now = runtime.now();
    auto received = socket.recv();
    if (!received) continue;
    run_guarded(short_name, [&] { handle(std::span<const std::uint8_t>(received->bytes), now); });
  }
}

}  // namespace trellic_dcps::runtime
