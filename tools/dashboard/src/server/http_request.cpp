/*
 * Collects one request's bytes from a socket and splits them into method, path and body.
 * read_request fills a fixed buffer through poll-bounded receives. After each receive it asks
 * is_complete whether the empty line and the Content-Length body have arrived. find_head_end
 * serves both that check and parse_request's body cut. Header names are compared without regard to
 * case, and only Content-Length is read.
 */
#include "server/http_request.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "trellic/foundation/utf8.hpp"
#include "trellic/monitor/tcp.hpp"
#include "server/utf8_text.hpp"

namespace trellic_dashboard::server {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

// The line up to the next line feed, without one carriage return before it.
std::string_view line_at(std::string_view text, std::size_t start) {
  // When no further line feed exists, find gives npos, and substr then keeps the rest of text.
  std::string_view line = text.substr(start, text.find('\n', start) - start);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// The Content-Length of the headers, 0 when absent or unreadable.
std::size_t content_length(std::string_view head) {
  // The scan starts after the first line feed, so the request line is never taken for a header;
  // the first Content-Length line found wins.
  for (std::size_t line_end = head.find('\n'); line_end != std::string_view::npos;
       line_end = head.find('\n', line_end + 1)) {
    const std::string_view line = line_at(head, line_end + 1);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && equal_ignoring_case(line.substr(0, colon), "content-length")) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      std::size_t length = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
      // A value with other characters, or one too large for size_t, counts as absent. For example,
      // "12x" gives 0.
      return error == std::errc() && end == value.data() + value.size() ? length : 0;
    }
  }
  return 0;
}

bool is_complete(std::string_view received) {
  const auto head = find_head_end(received);
  if (!head) return false;
  // Body bytes are counted from body_start; without a Content-Length the request is complete as
  // soon as the empty line arrives.
  return received.size() - head->body_start >= content_length(received.substr(0, head->head_size));
}

}  // namespace

std::optional<HeadEnd> find_head_end(std::string_view text) {
  // An empty line: a line feed right after the previous one, or after a
  // carriage return that follows it.
  const std::size_t bare = text.find("\n\n");
  const std::size_t with_return = text.find("\n\r\n");
  if (bare == std::string_view::npos && with_return == std::string_view::npos) return std::nullopt;
  // npos is the largest size_t, so a form that was not found loses this comparison. Example: GET /
  // HTTP/1.1 followed by CR LF CR LF and abc matches at 15, giving head_size 16 and body_start 18.
  if (bare < with_return) return HeadEnd{bare + 1, bare + 2};
  return HeadEnd{with_return + 1, with_return + 3};
}

std::optional<std::string> read_request(int fd) {
  std::string received(kMaxRequestBytes, '\0');
  std::size_t size = 0;
  const auto deadline = std::chrono::steady_clock::now() + kRequestDeadline;
  while (size < kMaxRequestBytes) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A wait that runs out ends the request with what has arrived.
    if (left.count() <= 0) break;
    pollfd waiting{fd, POLLIN, 0};
    // Each wait is cut to what is left of the deadline, so the deadline holds even when bytes keep
    // trickling in.
    const int ready = ::poll(&waiting, 1, static_cast<int>(std::min(left, kReceiveTimeout).count()));
    // A signal that interrupts poll only restarts the wait, against the same deadline.
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return std::nullopt;
    if (ready == 0) break;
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
  // The carriage return is dropped only when a line feed followed it.
  if (line.size() < text.size() && line.ends_with('\r')) line.remove_suffix(1);
  const auto pieces = split_unicode_whitespace(line);
  if (pieces.size() < 2) return std::nullopt;
  Request request{std::string(pieces[0]), std::string(pieces[1]), {}};
  if (const auto head = find_head_end(text)) request.body = text.substr(head->body_start);
  return request;
}

}  // namespace trellic_dashboard::server
