/*
 * Records failed matches in an incompatible-QoS status. The total and the per-policy counts
 * saturate instead of wrapping, and policies are kept in a list in the order they first failed.
 */
#include "matching/incompatible_qos_status.hpp"

#include <algorithm>

#include "trellic/foundation/checked.hpp"

namespace trellic_dcps::status {

void bump_policy_count(std::vector<QosPolicyCount>& policies, std::uint32_t policy_id) {
  // A linear search finds the entry. A new entry is appended only when none is found, so each
  // policy id appears at most once.
  const auto entry = std::find_if(policies.begin(), policies.end(),
                                  [policy_id](const QosPolicyCount& p) { return p.policy_id == policy_id; });
  if (entry == policies.end()) {
    policies.push_back({policy_id, 1});
    return;
  }
  trellic_foundation::checked::saturating_increment(entry->count);
}

void count_incompatible(IncompatibleQosStatus& status, std::uint32_t policy_id) {
  trellic_foundation::checked::saturating_increment(status.total_count);
  // This is overwritten on every failure, so it always names the most recent policy.
  status.last_policy_id = policy_id;
  bump_policy_count(status.policies, policy_id);
}

}  // namespace trellic_dcps::status
