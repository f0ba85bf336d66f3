#pragma once

// Reading one HTTP request from a connection and taking it apart. Only the
// request line and the body matter; headers are not interpreted beyond
// knowing when the body is complete.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace trellic_dashboard::server {

inline constexpr std::size_t kMaxRequestBytes = 65536;
// Each wait for more bytes, and the whole request, are bounded: a client that
// stalls or trickles is dropped without a reply.
inline constexpr std::chrono::milliseconds kReceiveTimeout{2000};
inline constexpr std::chrono::milliseconds kRequestDeadline{5000};

// The request's bytes: read until the headers' empty line and a body as long
// as Content-Length says (none without it), until the peer ends its sending,
// or until kMaxRequestBytes arrived (the rest is not read). None when nothing
// arrived, on a receive error, or when the request did not complete in time.
std::optional<std::string> read_request(int fd);

struct Request {
  std::string method;
  std::string path;
  std::string body;  // what follows the first empty line; empty without one
};

// Method and path are the first two pieces of the first line (Unicode white
// space separates); none when the line has fewer. Invalid UTF-8 becomes
// U+FFFD first.
std::optional<Request> parse_request(std::string_view bytes);

}  // namespace trellic_dashboard::server
