#pragma once

// A raw TCP client on 127.0.0.1 for black-box tests of the HTTP endpoints:
// sends exact bytes and returns exact bytes, with every wait bounded.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trellic_monitor_testing {

// A port on 127.0.0.1 that was free a moment ago.
std::uint16_t free_tcp_port();

// True once a connection to 127.0.0.1:port succeeds, within timeout.
bool wait_for_listener(std::uint16_t port, std::chrono::milliseconds timeout);

struct Exchange {
  std::vector<std::string> pieces;                 // sent one after another
  std::chrono::milliseconds pause_between{0};      // between two pieces
  bool end_sending = true;                         // shut our sending side after the last piece
  std::chrono::milliseconds reply_timeout{5000};   // bound on waiting for the whole reply
};

// Everything the server sent until it closed, or none when the connection
// could not be made or the server did not close within the time-out.
std::optional<std::string> exchange(std::uint16_t port, const Exchange& how);

// The same in steps, for tests that must hold a socket before connecting:
// a new client socket (-1 on failure), its connection, and the exchange on it.
int open_client_socket();
bool connect_client(int fd, std::uint16_t port);
std::optional<std::string> exchange_on(int fd, const Exchange& how);

// One request sent whole, then the reply.
std::optional<std::string> request(std::uint16_t port, std::string_view bytes);

// A reply split into its head (status line and headers, without the empty
// line) and its body.
struct Reply {
  std::string head;
  std::string body;
};
Reply split_reply(std::string_view reply);

}  // namespace trellic_monitor_testing
