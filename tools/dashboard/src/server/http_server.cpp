#include "server/http_server.hpp"

#include <cstdio>
#include <semaphore>
#include <thread>
#include <utility>

#include "server/http_request.hpp"
#include "server/routes.hpp"

namespace trellic_dashboard::server {

namespace tcp = trellic_monitor::tcp;

namespace {

constexpr int kBacklog = 128;

// Frees one connection slot when the connection's thread ends, however it
// ends.
class SlotRelease {
 public:
  explicit SlotRelease(std::counting_semaphore<>& slots) : slots_(&slots) {}
  SlotRelease(SlotRelease&& other) noexcept : slots_(std::exchange(other.slots_, nullptr)) {}
  SlotRelease(const SlotRelease&) = delete;
  SlotRelease& operator=(const SlotRelease&) = delete;
  SlotRelease& operator=(SlotRelease&&) = delete;
  ~SlotRelease() {
    if (slots_ != nullptr) slots_->release();
  }

 private:
  std::counting_semaphore<>* slots_;
};

}  // namespace

void handle_connection(tcp::UniqueFd stream, std::shared_ptr<state::DashboardState> state) {
  tcp::set_io_timeouts(stream.get(), kReceiveTimeout);
  const auto bytes = read_request(stream.get());
  if (!bytes) return;
  const auto request = parse_request(*bytes);
  if (!request) return;
  const Reply reply = route_with_body(request->method, request->path, request->body, *state);
  tcp::send_all(stream.get(), reply_text(reply));
  tcp::close_gracefully(std::move(stream));
}

std::error_code run_blocking(const trellic_monitor::socket_address::SocketAddress& address,
                             std::shared_ptr<state::DashboardState> state) {
  auto listener = tcp::listen_on(address, kBacklog);
  if (!listener) return listener.error();
  std::printf("trellic-dashboard: listening on http://%s/\n", address.to_string().c_str());
  std::fflush(stdout);

  // Never released: connection threads outlive any one accept and the server
  // runs until the process ends.
  static std::counting_semaphore<> slots(kMaxConnectionThreads);
  for (;;) {
    slots.acquire();
    SlotRelease slot(slots);
    auto connection = tcp::accept_next(listener->get());
    // A thread that cannot start costs this connection only (it is closed
    // unanswered); one that fails ends its own connection only.
    try {
      std::thread([slot = std::move(slot), connection = std::move(connection), state]() mutable {
        try {
          handle_connection(std::move(connection), std::move(state));
        } catch (...) {
        }
      }).detach();
    } catch (const std::system_error&) {
    }
  }
}

}  // namespace trellic_dashboard::server
