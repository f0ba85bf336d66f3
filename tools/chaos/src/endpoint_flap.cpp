/*
 * Flaps a link by running ip once per change. The loop alternates down and up until the total has
 * passed since the start, counts each successful change, and sleeps the interval through the
 * stop-signal holder. Unless a change failed, the link is then set up before the stats are
 * returned.
 */
#include "endpoint_flap.hpp"

#include <array>

#include "trellic/foundation/checked.hpp"
#include "external_program.hpp"

namespace trellic_chaos::endpoint_flap {

std::expected<void, FlapError> run_ip(const std::string& a, const std::string& b, const std::string& c,
                                      const std::string& d, const std::string& e) {
  // The five words are copied into an array, so run_external receives them as one argument span.
  const std::array<std::string, 5> args{a, b, c, d, e};
  auto ran = run_external("ip", args);
  if (!ran) return std::unexpected(FlapError(std::move(ran.error())));
  return {};
}

std::expected<FlapStats, FlapError> run(const FlapConfig& config, StopSignals& stop) {
  using trellic_foundation::checked::saturating_increment;
  if (!effective_user_is_root()) return std::unexpected(FlapError({BackendErrorKind::NotRoot}));
  const Instant start = Clock::now();
  bool next_down = config.start_down;
  FlapStats stats;
  // The total is checked before each change, so a zero total makes no change at all but still runs
  // the final "up".
  while (duration_between(start, Clock::now()) < config.total) {
    if (auto changed = run_ip("link", "set", "dev", config.interface, next_down ? "down" : "up"); !changed) {
      return std::unexpected(changed.error());
    }
    saturating_increment(next_down ? stats.down : stats.up);
    // A zero interval only looks for a stop signal.
    stats.interrupted_by = stop.sleep_for(config.interval);
    // A signal stops the loop after the change just made; the final "up" below still runs.
    if (stats.interrupted_by != 0) break;
    next_down = !next_down;
  }
  if (auto up = run_ip("link", "set", "dev", config.interface, "up"); !up) return std::unexpected(up.error());
  stats.elapsed = duration_between(start, Clock::now());
  return stats;
}

}  // namespace trellic_chaos::endpoint_flap
