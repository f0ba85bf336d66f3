#pragma once

// Impairs all traffic of one interface with the netem queueing discipline at
// its root (through tc), and removes it again.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "backend_error.hpp"
#include "duration.hpp"

namespace trellic_chaos::tc {

inline constexpr BackendNames kTcNames{"tc", "tc benoetigt root oder CAP_NET_ADMIN"};
using TcError = BackendErrorOf<kTcNames>;

struct TcConfig {
  Duration delay;             // zero: no delay part
  Duration jitter;            // only with a delay
  double loss = 0.0;          // fractions: 0.05 is 5 %
  double duplicate = 0.0;
  double reorder = 0.0;
  std::uint32_t correlation = 0;  // loss correlation in percent; only with a loss part
};

// The arguments after "netem": "delay 50.00ms 10.00ms loss 5.00% 25%" and so on.
std::vector<std::string> netem_arguments(const TcConfig& config);

// Puts netem with config at the root of interface, in place of whatever root
// discipline it had. The swap is one step, so when tc refuses the new
// discipline the old one stays.
std::expected<void, TcError> apply(const std::string& interface, const TcConfig& config);

// Removes the root discipline; fails with tc's complaint when there is none.
std::expected<void, TcError> clear(const std::string& interface);

}  // namespace trellic_chaos::tc
