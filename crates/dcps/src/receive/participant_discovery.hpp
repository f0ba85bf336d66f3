#pragma once

// Participant discovery for one whole datagram, outside the receive threads'
// dispatch (which hands participant discovery each announcement on its own).

#include <cstdint>
#include <span>

namespace trellic_dcps::runtime {

class DcpsRuntime;

// Stores a peer's announcement in the participants cache (the participant's
// own beacons change nothing) and, for a participant new to the cache, tells
// SEDP about it. A datagram without an announcement is ignored.
void handle_spdp_datagram(DcpsRuntime& runtime, std::span<const std::uint8_t> bytes);

}  // namespace trellic_dcps::runtime
