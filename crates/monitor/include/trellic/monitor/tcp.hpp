#pragma once

// The TCP plumbing of the small HTTP endpoints: listening, accepting, bounded
// receives and sends that never raise SIGPIPE, and a close that does not
// destroy a reply the peer has not read yet.

#include <chrono>
#include <cstddef>
#include <expected>
#include <span>
#include <string_view>
#include <system_error>

#include "trellic/monitor/socket_address.hpp"
#include "trellic/foundation/unique_fd.hpp"

namespace trellic_monitor::tcp {

using trellic_foundation::unique_fd::UniqueFd;

// A listening socket with address reuse on and the given backlog.
std::expected<UniqueFd, std::error_code> listen_on(const socket_address::SocketAddress& address, int backlog);

// The next connection. A failed accept (out of descriptors, say) is retried
// after a short pause: it never ends a server.
UniqueFd accept_next(int listener);

// Receive and send time-outs; failures are ignored.
void set_io_timeouts(int fd, std::chrono::milliseconds timeout);

// One receive into buffer, retried when a signal interrupts it. 0 means the
// peer ended its sending; the time-out comes back as an error.
std::expected<std::size_t, std::error_code> receive_some(int fd, std::span<char> buffer);

// Sends all of bytes; stops silently on an error or a send that takes nothing.
void send_all(int fd, std::string_view bytes);

// Shuts the sending side, reads and drops what the peer still sends (at most
// a short while), then closes. Closing with unread input would answer with a
// reset, which can destroy the reply before the peer has read it.
void close_gracefully(UniqueFd connection);

}  // namespace trellic_monitor::tcp
