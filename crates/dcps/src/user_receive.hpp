#pragma once

// User traffic for the local readers and writers.

#include <cstdint>
#include <span>

#include "crates/dcps/src/endpoint_slots.hpp"

namespace trellic_dcps::runtime {

class DcpsRuntime;

// Feeds each submessage of the datagram to the local reader or writer it
// names, sends what they answer and delivers the samples readers release.
void handle_user_datagram(DcpsRuntime& runtime, std::span<const std::uint8_t> bytes, RuntimeTime now);

}  // namespace trellic_dcps::runtime
