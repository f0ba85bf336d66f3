/*
 * Derives a received sample's change kind and key hash from its inline QoS. With no inline QoS the
 * default lifecycle is returned; otherwise the status-info parameter decides the kind and the
 * key-hash parameter supplies the hash.
 */
#include "trellic/rtps/endpoints/sample_lifecycle.hpp"

#include <algorithm>
#include <cstdint>

namespace trellic_rtps::sample_lifecycle {

namespace {

constexpr std::uint16_t kPidKeyHash = 0x0070;
constexpr std::uint16_t kPidStatusInfo = 0x0071;

// Only a key-flagged sample can be not alive. A status value that is absent or not exactly 4
// octets counts as alive, and only the low two bits of its last octet are read: a last octet of
// 0x03 gives disposed and unregistered.
ChangeKind kind_of(const parameter_list::ParameterList& inline_qos, bool key_flag) {
  if (!key_flag) return ChangeKind::Alive;
  const auto* status = inline_qos.find(kPidStatusInfo);
  if (status == nullptr || status->value.size() != 4) return ChangeKind::Alive;
  const bool disposed = (status->value[3] & 0x01) != 0;
  const bool unregistered = (status->value[3] & 0x02) != 0;
  if (disposed && unregistered) return ChangeKind::NotAliveDisposedUnregistered;
  if (disposed) return ChangeKind::NotAliveDisposed;
  if (unregistered) return ChangeKind::NotAliveUnregistered;
  return ChangeKind::Alive;
}

std::optional<KeyHash> key_hash_of(const parameter_list::ParameterList& inline_qos) {
  const auto* key = inline_qos.find(kPidKeyHash);
  if (key == nullptr || key->value.size() != 16) return std::nullopt;
  KeyHash hash;
  std::copy(key->value.begin(), key->value.end(), hash.begin());
  return hash;
}

}  // namespace

SampleLifecycle lifecycle_of(const std::optional<parameter_list::ParameterList>& inline_qos, bool key_flag) {
  if (!inline_qos) return {};
  return {kind_of(*inline_qos, key_flag), key_hash_of(*inline_qos)};
}

}  // namespace trellic_rtps::sample_lifecycle
