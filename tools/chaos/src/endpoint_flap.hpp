#pragma once

// Makes one interface flap: its link goes down and up in turn (through ip)
// for a total time and is left up.

#include <cstdint>
#include <expected>
#include <string>

#include "backend_error.hpp"
#include "duration.hpp"
#include "stop_signals.hpp"

namespace trellic_chaos::endpoint_flap {

inline constexpr BackendNames kIpNames{"ip", "ip benoetigt root oder CAP_NET_ADMIN"};
using FlapError = BackendErrorOf<kIpNames>;

struct FlapConfig {
  std::string interface;
  Duration interval{5, 0};  // between two changes
  Duration total{60, 0};    // how long the flapping lasts
  bool start_down = false;  // the first change sets the link down
};

struct FlapStats {
  std::uint64_t up = 0;    // successful "up" changes while flapping
  std::uint64_t down = 0;  // successful "down" changes
  Duration elapsed;        // from the start until after the final "up"
  int interrupted_by = 0;  // the signal that ended the flapping early, or 0
};

// "ip link set dev INTERFACE up|down".
std::expected<void, FlapError> run_ip(const std::string& a, const std::string& b, const std::string& c,
                                      const std::string& d, const std::string& e);

// Flaps until the total has passed or SIGINT or SIGTERM arrives (stop holds
// them back), then sets the link up. A failing change ends the run at once;
// a failing final "up" is an error too.
std::expected<FlapStats, FlapError> run(const FlapConfig& config, StopSignals& stop);

}  // namespace trellic_chaos::endpoint_flap
