/*
 * Turns a TcConfig into netem arguments and runs tc to replace or delete an interface's root
 * queueing discipline. Durations are written as milliseconds and fractions as percents, both with
 * two decimals. apply and clear first check for an effective root user and only then start tc. A
 * failure from run_external is wrapped as a TcError.
 */
#include "tc.hpp"

#include <cstdio>

#include "external_program.hpp"

namespace trellic_chaos::tc {

namespace {

std::string two_decimals(double value, const char* unit) {
  char buffer[400];  // room for the largest double in fixed point
  std::snprintf(buffer, sizeof buffer, "%.2f%s", value, unit);
  return buffer;
}

std::string millis(Duration duration) {
  // Seconds and nanoseconds are combined into one double. For example, {0, 50'000'000} is 0.05 s,
  // which is printed as "50.00ms".
  const double seconds = static_cast<double>(duration.seconds) + static_cast<double>(duration.nanos) / 1e9;
  return two_decimals(seconds * 1000, "ms");
}

// A fraction of 0.05 becomes "5.00%", which is the form netem expects.
std::string percent(double fraction) { return two_decimals(fraction * 100, "%"); }

std::expected<void, TcError> run_tc(const std::vector<std::string>& args) {
  auto ran = run_external("tc", args);
  if (!ran) return std::unexpected(TcError(std::move(ran.error())));
  return {};
}

}  // namespace

std::vector<std::string> netem_arguments(const TcConfig& config) {
  std::vector<std::string> args;
  // The jitter is emitted only right after a delay, and the correlation only right after a loss. A
  // zero delay therefore drops the jitter too, and the correlation is written as a whole percent
  // such as "25%".
  if (!config.delay.is_zero()) {
    args.insert(args.end(), {"delay", millis(config.delay)});
    if (!config.jitter.is_zero()) args.push_back(millis(config.jitter));
  }
  if (config.loss > 0) {
    args.insert(args.end(), {"loss", percent(config.loss)});
    if (config.correlation != 0) args.push_back(std::to_string(config.correlation) + "%");
  }
  if (config.duplicate > 0) args.insert(args.end(), {"duplicate", percent(config.duplicate)});
  if (config.reorder > 0) args.insert(args.end(), {"reorder", percent(config.reorder)});
  return args;
}

std::expected<void, TcError> apply(const std::string& interface, const TcConfig& config) {
  if (!effective_user_is_root()) return std::unexpected(TcError({BackendErrorKind::NotRoot}));
  std::vector<std::string> args{"qdisc", "replace", "dev", interface, "root", "netem"};
  // The netem parameters follow "root netem". With an all-zero config the command is "qdisc
  // replace dev IF root netem" with nothing after it.
  for (std::string& arg : netem_arguments(config)) args.push_back(std::move(arg));
  return run_tc(args);
}

std::expected<void, TcError> clear(const std::string& interface) {
  if (!effective_user_is_root()) return std::unexpected(TcError({BackendErrorKind::NotRoot}));
  return run_tc({"qdisc", "del", "dev", interface, "root"});
}

}  // namespace trellic_chaos::tc
