#pragma once

// Cuts the traffic between two host groups in both directions with iptables
// DROP rules in the FORWARD and INPUT chains, each tagged with a comment, and
// removes exactly the tagged rules again.

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend_error.hpp"

namespace trellic_chaos::partition {

inline constexpr std::string_view kTag = "trellic-chaos-partition";
inline constexpr BackendNames kIptablesNames{"iptables", "iptables benoetigt root"};
using PartitionError = BackendErrorOf<kIptablesNames>;

struct PartitionConfig {
  std::vector<std::string> group_a;  // handed to iptables unchanged
  std::vector<std::string> group_b;
};

// Runs iptables with args; its standard output is discarded.
std::expected<void, PartitionError> run_iptables(std::span<const std::string> args);

// Removes earlier tagged rules, then adds four DROP rules per pair of
// entries. The first refused rule ends it; rules added before stay.
std::expected<void, PartitionError> apply(const PartitionConfig& config);

// Deletes every rule in FORWARD, INPUT and OUTPUT whose comment is exactly
// the tag. A chain that cannot be listed is skipped; every deletion is tried
// and the first that fails is reported.
std::expected<void, PartitionError> clear();

// The deletion for one line of "iptables -S": its words with "-A" turned into
// "-D", when the line appends a rule whose comment is exactly the tag.
std::optional<std::vector<std::string>> deletion_for(std::string_view rule_line);

}  // namespace trellic_chaos::partition
