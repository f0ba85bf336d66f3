/*
 * Drives a local TCP server from tests with raw bytes. It finds a free loopback port and waits
 * until something accepts connections there. It then sends a request in pieces, with pauses
 * between them, and reads until the peer closes or a deadline passes. exchange opens a new
 * connection per call, while exchange_on uses a socket the caller has already connected.
 * split_reply cuts the reply at its first blank line.
 */
#include "trellic/monitor/testing/support/raw_http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "trellic/foundation/unique_fd.hpp"

namespace trellic_monitor_testing {

namespace {

using trellic_foundation::unique_fd::UniqueFd;

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// Returns an empty UniqueFd when connect fails, which also covers a failed socket call; the socket
// is closed when the returned value goes out of scope.
UniqueFd connect_to(std::uint16_t port) {
  UniqueFd fd(open_client_socket());
  if (!connect_client(fd.get(), port)) return {};
  return fd;
}

}  // namespace

int open_client_socket() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }

bool connect_client(int fd, std::uint16_t port) {
  const sockaddr_in address = loopback(port);
  return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Binding to port 0 lets the kernel choose an unused port, which getsockname then reads back; the
// socket closes on return, so the port stays free only until something else binds it.
std::uint16_t free_tcp_port() {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = loopback(0);
  ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  socklen_t size = sizeof address;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

// Each probe connects and then closes at once, because the temporary UniqueFd is destroyed; with a
// 1000 ms timeout that is at most about 50 tries, 20 ms apart.
bool wait_for_listener(std::uint16_t port, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (connect_to(port).valid()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

std::optional<std::string> exchange(std::uint16_t port, const Exchange& how) {
  UniqueFd fd = connect_to(port);
  if (!fd.valid()) return std::nullopt;
  return exchange_on(fd.get(), how);
}

std::optional<std::string> exchange_on(int fd, const Exchange& how) {
  for (std::size_t i = 0; i < how.pieces.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(how.pause_between);
    std::string_view piece = how.pieces[i];
    while (!piece.empty()) {
      // MSG_NOSIGNAL makes a send to a peer that has already closed return an error instead of
      // raising SIGPIPE.
      const ssize_t sent = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
      if (sent <= 0) break;  // the server may close early; read what it said
      piece.remove_prefix(static_cast<std::size_t>(sent));
    }
  }
  // Closing only the write half tells the server the request is over, while the reply can still be
  // read.
  if (how.end_sending) ::shutdown(fd, SHUT_WR);

  std::string reply;
  const auto deadline = std::chrono::steady_clock::now() + how.reply_timeout;
  char buffer[65536];
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A reply the peer has not ended by the deadline is dropped whole, even if some bytes arrived.
    if (left.count() <= 0) return std::nullopt;
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return reply;  // closed (a reset ends the reply as well)
    reply.append(buffer, static_cast<std::size_t>(got));
  }
}

std::optional<std::string> request(std::uint16_t port, std::string_view bytes) {
  return exchange(port, Exchange{.pieces = {std::string(bytes)}});
}

// For "HTTP/1.1 200 OK\r\n\r\nhi" the head is "HTTP/1.1 200 OK" and the body is "hi"; with no
// blank line the whole reply becomes the head and the body is empty.
Reply split_reply(std::string_view reply) {
  const auto end = reply.find("\r\n\r\n");
  if (end == std::string_view::npos) return {std::string(reply), {}};
  return {std::string(reply.substr(0, end)), std::string(reply.substr(end + 4))};
}

}  // namespace trellic_monitor_testing
