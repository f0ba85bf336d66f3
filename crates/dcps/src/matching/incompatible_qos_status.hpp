#pragma once

// Counting failed matches in an endpoint's incompatible-QoS status.

#include <cstdint>
#include <vector>

#include "trellic/dcps/slots/endpoint_slots.hpp"

namespace trellic_dcps::status {

using trellic_dcps::runtime::IncompatibleQosStatus;
using trellic_dcps::runtime::QosPolicyCount;

// Adds one to the entry of policy_id (saturating), or appends (policy_id, 1).
void bump_policy_count(std::vector<QosPolicyCount>& policies, std::uint32_t policy_id);

// One failed match on policy_id: the total, the last policy and its count.
void count_incompatible(IncompatibleQosStatus& status, std::uint32_t policy_id);

}  // namespace trellic_dcps::status
