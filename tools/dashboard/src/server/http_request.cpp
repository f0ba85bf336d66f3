#include "tools/dashboard/src/server/http_request.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "crates/foundation/src/utf8.hpp"
#include "crates/monitor/src/tcp.hpp"
#include "tools/dashboard/src/server/utf8_text.hpp"

namespace trellic_dashboard::server {

namespace {

constexpr std::string_view kHeadEnd = "\r\n\r\n";

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

// The Content-Length of the headers, 0 when absent or unreadable.
std::size_t content_length(std::string_view head) {
  std::size_t line_start = head.find("\r\n");
  while (line_start != std::string_view::npos) {
    line_start += 2;
    const std::size_t line_end = head.find("\r\n", line_start);
    std::string_view line = head.substr(line_start, line_end - line_start);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && equal_ignoring_case(line.substr(0, colon), "content-length")) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      std::size_t length = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
      return error == std::errc() && end == value.data() + value.size() ? length : 0;
    }
    line_start = line_end;
  }
  return 0;
}

bool is_complete(std::string_view received) {
  const std::size_t head_end = received.find(kHeadEnd);
  if (head_end == std::string_view::npos) return false;
  const std::size_t body = received.size() - head_end - kHeadEnd.size();
  return body >= content_length(received.substr(0, head_end));
}

}  // namespace

std::optional<std::string> read_request(int fd) {
  std::string received(kMaxRequestBytes, '\0');
  std::size_t size = 0;
  const auto deadline = std::chrono::steady_clock::now() + kRequestDeadline;
  while (size < kMaxRequestBytes) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd waiting{fd, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(std::min(left, kReceiveTimeout).count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    const auto got = trellic_monitor::tcp::receive_some(fd, std::span(received).subspan(size));
    if (!got) return std::nullopt;
    if (*got == 0) break;  // the peer ended its sending: the request is what came
    size += *got;
    if (is_complete(std::string_view(received).substr(0, size))) break;
  }
  if (size == 0) return std::nullopt;
  received.resize(size);
  return received;
}

std::optional<Request> parse_request(std::string_view bytes) {
  const std::string text = trellic_foundation::to_utf8_lossy(bytes);
  std::string_view line = std::string_view(text).substr(0, text.find('\n'));
  if (line.size() < text.size() && line.ends_with('\r')) line.remove_suffix(1);
  const auto pieces = split_unicode_whitespace(line);
  if (pieces.size() < 2) return std::nullopt;
  Request request{std::string(pieces[0]), std::string(pieces[1]), {}};
  const std::size_t head_end = text.find(kHeadEnd);
  if (head_end != std::string::npos) request.body = text.substr(head_end + kHeadEnd.size());
  return request;
}

}  // namespace trellic_dashboard::server
