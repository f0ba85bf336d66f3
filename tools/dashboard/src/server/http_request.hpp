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
// stalls or trickles is answered from what it sent by then.
inline constexpr std::chrono::milliseconds kReceiveTimeout{2000};
inline constexpr std::chrono::milliseconds kRequestDeadline{5000};

// Where the headers end: the first empty line, whose lines may end in a line
// feed alone or in a carriage return and a line feed. head_size counts the
// bytes up to the last header line's line feed included; the body starts at
// body_start. None without an empty line.
struct HeadEnd {
  std::size_t head_size;
  std::size_t body_start;
};
std::optional<HeadEnd> find_head_end(std::string_view text);

// The request's bytes: read until the headers' empty line and a body as long
// as Content-Length says (none without it), until the peer ends its sending,
// until a wait for more bytes or the whole request runs out of time, or until
// kMaxRequestBytes arrived (the rest is not read). A request cut short by
// time is what had arrived, as one receive would have returned it. None when
// nothing arrived or on a receive error.
std::optional<std::string> read_request(int fd);

struct Request {
  std::string method;
  std::string path;
  std::string body;  // what follows the first empty line (see find_head_end); empty without one
};

// Method and path are the first two pieces of the first line (Unicode white
// space separates); none when the line has fewer. Invalid UTF-8 becomes
// U+FFFD first.
std::optional<Request> parse_request(std::string_view bytes);

}  // namespace trellic_dashboard::server
