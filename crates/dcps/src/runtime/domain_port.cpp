/*
 * Maps a domain id to its SPDP port: domain 0 gives 7400, domain 232 gives 65400, and domain 233
 * would give 65650, so it fails.
 */
#include "runtime/domain_port.hpp"

namespace trellic_dcps::runtime {

std::expected<std::uint16_t, dcps_error::DcpsError> domain_port(std::uint32_t domain_id) {
  const std::uint64_t port = 7400 + 250 * static_cast<std::uint64_t>(domain_id);
  if (port > 65535) {
    return std::unexpected(dcps_error::DcpsError::bad_parameter("domain_id too large for SPDP port mapping"));
  }
  return static_cast<std::uint16_t>(port);
}

}  // namespace trellic_dcps::runtime
