/*
 * Thin wrappers over POSIX TCP calls: open a listening socket for a parsed address, accept
 * connections without ever giving up, bound blocking reads and writes by a time-out, and close a
 * connection after draining what the peer still sends. Failures of socket calls become
 * std::error_code values built from errno. Descriptors are owned by UniqueFd, so each early return
 * releases its socket.
 */
#include "trellic/monitor/tcp.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <thread>

namespace trellic_monitor::tcp {

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

constexpr std::chrono::milliseconds kAcceptRetryPause{50};

// How long and how much a closing connection is drained.
constexpr std::chrono::milliseconds kDrainTime{200};
constexpr std::size_t kDrainBytes = 256 * 1024;

}  // namespace

std::expected<UniqueFd, std::error_code> listen_on(const socket_address::SocketAddress& address, int backlog) {
  UniqueFd listener(::socket(address.family(), SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.valid()) return std::unexpected(last_error());
  const int on = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(listener.get(), address.native(), address.native_size()) != 0) return std::unexpected(last_error());
  if (::listen(listener.get(), backlog) != 0) return std::unexpected(last_error());
  return listener;
}

UniqueFd accept_next(int listener) {
  for (;;) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return UniqueFd(fd);
    // EINTR retries at once. Any other failure, such as the process having no free descriptors,
    // pauses 50 ms before the next try, so the loop returns only with a connection.
    if (errno != EINTR) std::this_thread::sleep_for(kAcceptRetryPause);
  }
}

void set_io_timeouts(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  // The count is split into seconds and microseconds. For example, 1500 ms becomes tv_sec 1 and
  // tv_usec 500000.
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::expected<std::size_t, std::error_code> receive_some(int fd, std::span<char> buffer) {
  for (;;) {
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return std::unexpected(last_error());
  }
}

void send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // EINTR retries the send. Any other error, or a send of zero bytes, ends the loop quietly with
    // the rest unsent.
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

void close_gracefully(UniqueFd connection) {
  // Shutting down the write side sends FIN. The loop below then reads and discards what the peer
  // still sends, so that closing with unread data does not reset the connection before the peer
  // has read the reply.
  if (::shutdown(connection.get(), SHUT_WR) != 0) return;
  const auto deadline = std::chrono::steady_clock::now() + kDrainTime;
  std::size_t drained = 0;
  char sink[4096];
  // Draining stops after 256 KiB or 200 ms, whichever comes first. End of stream or an error
  // returns at once.
  while (drained < kDrainBytes) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    pollfd waiting{connection.get(), POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const ssize_t got = ::recv(connection.get(), sink, sizeof sink, MSG_DONTWAIT);
    // EAGAIN after poll reported readiness goes back to poll with the smaller remaining time.
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) return;
    drained += static_cast<std::size_t>(got);
  }
}

}  // namespace trellic_monitor::tcp
