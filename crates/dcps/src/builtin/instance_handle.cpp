/*
 * Derives instance handles by FNV-1a hashing of 16-byte keys, including the bytes of a GUID.
 */
#include "trellic/dcps/builtin/instance_handle.hpp"

namespace trellic_dcps::instance_handle {

std::uint64_t fnv1a_64(std::span<const std::uint8_t> octets, std::uint64_t state) {
  // Each octet is XORed in and then multiplied by the prime, wrapping modulo 2^64.
  for (const std::uint8_t octet : octets) state = (state ^ octet) * kFnv1aPrime;
  return state;
}

InstanceHandle InstanceHandle::of_key(std::span<const std::uint8_t, 16> key) {
  const std::uint64_t hash = fnv1a_64(key);
  // A hash of 0 becomes 1, so a derived handle is never 0.
  return {hash == 0 ? 1 : hash};
}

InstanceHandle InstanceHandle::of_guid(const trellic_rtps::wire_types::Guid& guid) {
  const auto octets = guid.to_bytes();
  return of_key(octets);
}

}  // namespace trellic_dcps::instance_handle
