/*
 * Serves the metrics endpoint. A listener thread accepts connections one at a time, reads a single
 * request chunk from each, builds a complete HTTP reply from its first line, sends it and closes.
 * Only the request line is examined; headers and bodies are ignored.
 */
#include "trellic/monitor/server.hpp"

#include <array>
#include <chrono>
#include <exception>
#include <utility>

#include "trellic/foundation/thread.hpp"
#include "trellic/foundation/utf8.hpp"
#include "trellic/monitor/prometheus.hpp"
#include "trellic/monitor/tcp.hpp"

namespace trellic_monitor::server {

namespace {

constexpr std::size_t kRequestBytes = 1024;
constexpr std::chrono::seconds kIoTimeout{2};
constexpr int kBacklog = 128;

void serve_one(tcp::UniqueFd connection, registry::Registry& registry) {
  tcp::set_io_timeouts(connection.get(), kIoTimeout);
  std::array<char, kRequestBytes> buffer;
  // Only one receive is made, so a request split across several packets is judged by its first
  // piece.
  const auto got = tcp::receive_some(connection.get(), buffer);
  // A time-out or receive error ends this scrape without a reply.
  if (!got) return;
  const auto reply = prometheus_reply(std::string_view(buffer.data(), *got), registry);
  if (!reply) return;
  tcp::send_all(connection.get(), *reply);
  tcp::close_gracefully(std::move(connection));
}

void accept_loop(tcp::UniqueFd listener, std::shared_ptr<registry::Registry> registry) {
  for (;;) {
    // accept_next never fails, so the loop ends only with the process.
    auto connection = tcp::accept_next(listener.get());
    // Whatever fails while serving one scrape ends that scrape only.
    try {
      serve_one(std::move(connection), *registry);
    } catch (const std::exception&) {
    }
  }
}

}  // namespace

std::string ServeError::to_string() const { return "io: " + io.message(); }

std::optional<std::string> prometheus_reply(std::string_view request, registry::Registry& registry) {
  if (!trellic_foundation::is_valid_utf8(request)) return std::nullopt;
  std::string_view line = request.substr(0, request.find('\n'));
  // The carriage return is stripped only when a line feed ended the line.
  if (line.size() < request.size() && line.ends_with('\r')) line.remove_suffix(1);

  std::string body;
  if (line.find(" /metrics ") != std::string_view::npos || line.find(" /metrics?") != std::string_view::npos) {
    body = prometheus::render_prometheus(registry.snapshot());
  }
  // An empty registry renders no body, so the path test still gives 200 for "GET /metrics
  // HTTP/1.1", while "GET / HTTP/1.1" gets 404 with Content-Length 0.
  const bool found = !body.empty() || line.find("/metrics") != std::string_view::npos;
  std::string reply = "HTTP/1.1 ";
  reply += found ? "200 OK" : "404 Not Found";
  reply += "\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\nContent-Length: ";
  reply += std::to_string(body.size());
  reply += "\r\nConnection: close\r\n\r\n";
  reply += body;
  return reply;
}

std::expected<std::thread, ServeError> serve_prometheus(const socket_address::SocketAddress& address,
                                                        std::shared_ptr<registry::Registry> registry) {
  auto listener = tcp::listen_on(address, kBacklog);
  if (!listener) return std::unexpected(ServeError{listener.error()});
  try {
    return trellic_foundation::spawn_named(
        "trellic-monitor-prom",
        [listener = std::make_shared<tcp::UniqueFd>(std::move(*listener)), registry = std::move(registry)]() {
          accept_loop(std::move(*listener), registry);
        });
  } catch (const std::system_error& e) {
    return std::unexpected(ServeError{e.code()});
  }
}

}  // namespace trellic_monitor::server
