#pragma once

// User traffic for the local readers and writers.

#include <cstdint>
#include <span>
#include <vector>

#include "crates/dcps/src/endpoint_slots.hpp"
#include "crates/rtps/src/message_builder.hpp"

namespace trellic_dcps::runtime {

class DcpsRuntime;

// Answers of the local readers and writers waiting to be sent together.
using Outbox = std::vector<trellic_rtps::message_builder::OutboundDatagram>;

// Feeds each submessage of the datagram to the local reader or writer it
// names, adds what they answer to outbox and delivers the samples readers
// release.
void handle_user_datagram(DcpsRuntime& runtime, std::span<const std::uint8_t> bytes, RuntimeTime now,
                          Outbox& outbox);
// The same, sending the answers before it returns.
void handle_user_datagram(DcpsRuntime& runtime, std::span<const std::uint8_t> bytes, RuntimeTime now);

}  // namespace trellic_dcps::runtime
