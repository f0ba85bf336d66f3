#pragma once

// The proxy subcommand: its options, and the run that prints the banner and
// the statistics.

#include <expected>
#include <span>
#include <string>

#include "duration.hpp"
#include "proxy.hpp"
#include "socket_address.hpp"

namespace trellic_chaos {

struct ProxyOptions {
  SocketAddress listen;
  SocketAddress forward;
  proxy::ProxyConfig config;
  Duration duration{86400, 0};
};

// Flag-value pairs; the error is the usage message.
std::expected<ProxyOptions, std::string> parse_proxy_options(std::span<const std::string> args);

// "proxy: 127.0.0.1:7400 -> ... loss=0.100 burst=2 dup=0.000 reorder=0.000 jitter=[5ms,15ms]\n".
std::string proxy_banner(const ProxyOptions& options);

// Binds, prints the banner, relays for the duration and prints the
// statistics. Returns the exit status (0 or 1).
int run_proxy(const ProxyOptions& options);

}  // namespace trellic_chaos
