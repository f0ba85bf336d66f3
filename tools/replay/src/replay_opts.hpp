#pragma once

// The options of the replay subcommand.

#include <cstdint>
#include <expected>
#include <set>
#include <span>
#include <string>

namespace trellic_replay {

// The time scales accepted: a replay between a thousand times slower and a
// million times faster than recorded. Outside, the pacing either never ends
// or means nothing.
inline constexpr double kMinTimeScale = 1e-3;
inline constexpr double kMaxTimeScale = 1e6;

struct ReplayOpts {
  std::string file;
  std::set<std::string> topic_filter;  // empty: every topic
  double time_scale = 1.0;  // from kMinTimeScale to kMaxTimeScale
  bool inject = false;
  std::uint32_t inject_domain = 0;

  friend bool operator==(const ReplayOpts&, const ReplayOpts&) = default;
};

// Parses the arguments after "replay"; the error is the usage error's text.
std::expected<ReplayOpts, std::string> parse_replay_opts(std::span<const std::string> args);

}  // namespace trellic_replay
