#pragma once

// The dashboard's HTTP/1.1 server: one listener, one short-lived thread per
// connection, one request and one reply per connection.

#include <memory>
#include <system_error>

#include "trellic/monitor/socket_address.hpp"
#include "trellic/monitor/tcp.hpp"
#include "state/dashboard_state.hpp"

namespace trellic_dashboard::server {

// At most this many connections are served at once; further ones wait in the
// listener's backlog until a thread ends.
inline constexpr std::ptrdiff_t kMaxConnectionThreads = 64;

// Reads one request, answers it from the state and closes the connection.
void handle_connection(trellic_monitor::tcp::UniqueFd stream, std::shared_ptr<state::DashboardState> state);

// Binds address, prints the listening line and serves forever; returns only
// the error of a listener that could not be bound.
std::error_code run_blocking(const trellic_monitor::socket_address::SocketAddress& address,
                             std::shared_ptr<state::DashboardState> state);

}  // namespace trellic_dashboard::server
