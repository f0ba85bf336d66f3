#pragma once

// The UDP port of a domain: SPDP beacons and the multicast receiver use it.

#include <cstdint>
#include <expected>

#include "trellic/dcps/runtime/dcps_error.hpp"

namespace trellic_dcps::runtime {

// 7400 + 250 * domain_id, computed without wrapping; domains whose port
// would exceed 65535 (ids above 232) fail with "domain_id too large for SPDP
// port mapping".
std::expected<std::uint16_t, dcps_error::DcpsError> domain_port(std::uint32_t domain_id);

// The port of user traffic sent to the default multicast locator: the one
// after the domain port (at most 65401 for the highest domain).
inline std::uint16_t user_multicast_port(std::uint16_t domain_port) {
  return static_cast<std::uint16_t>(domain_port + 1);
}

}  // namespace trellic_dcps::runtime
