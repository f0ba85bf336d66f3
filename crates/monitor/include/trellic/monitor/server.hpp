#pragma once

// The Prometheus sidecar: a one-connection-at-a-time HTTP endpoint on its own
// thread that answers /metrics with the text exposition of one registry.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "trellic/monitor/registry.hpp"
#include "trellic/monitor/socket_address.hpp"

namespace trellic_monitor::server {

// Binding or starting the thread failed.
struct ServeError {
  std::error_code io;
  // "io: " and the I/O error's text.
  std::string to_string() const;
};

// Binds address and starts the thread "trellic-monitor-prom"; returns once it
// runs. The thread serves until the process ends; failed accepts are waited
// out, not fatal.
std::expected<std::thread, ServeError> serve_prometheus(const socket_address::SocketAddress& address,
                                                        std::shared_ptr<registry::Registry> registry);

// The whole reply to what one read of at most 1024 bytes returned, or none
// when those bytes are not UTF-8 (the connection closes without a reply).
std::optional<std::string> prometheus_reply(std::string_view request, registry::Registry& registry);

}  // namespace trellic_monitor::server
