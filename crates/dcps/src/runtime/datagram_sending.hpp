#pragma once

// Sends what the protocol engine produced. Failed sends are dropped here: the
// transport counts them, and the reliable protocol repairs what was lost.

#include <span>

#include "trellic/rtps/wire/message_builder.hpp"
#include "trellic/transport-udp/udp_transport.hpp"

namespace trellic_dcps::runtime {

// Each datagram to each of its UDPv4 targets; every target gets its
// datagrams in order, in one batch. Targets of other kinds are skipped.
// The datagrams' buffers are kept for the next ones built (their bytes are
// empty afterwards).
void send_datagrams(const trellic_transport_udp::udp_transport::UdpTransport& socket,
                    std::span<trellic_rtps::message_builder::OutboundDatagram> datagrams);

}  // namespace trellic_dcps::runtime
