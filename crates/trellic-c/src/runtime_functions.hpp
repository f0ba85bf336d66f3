#pragma once

// C-callable functions that create a participant runtime and wait for peers.
// They run on the caller's thread; failures become a null handle or a
// negative status, never an exception or a message.

#include <cstdint>

#include "crates/trellic-c/src/handles.hpp"

extern "C" {

// A running participant on the domain with the default configuration and a
// fresh GUID prefix, or null (domain above 232, a socket that cannot be
// opened, a thread that cannot start).
trellic::TrellicRuntime* trellic_runtime_create(std::uint32_t domain_id);

// 0 once at least min_peers remote participants are known (at once for a
// minimum of 0 or less), -4 after timeout_ms, -2 for a null handle. Checks
// every 50 ms.
std::int32_t trellic_runtime_wait_for_peers(const trellic::TrellicRuntime* runtime, std::int32_t min_peers,
                                            std::uint64_t timeout_ms);
}
