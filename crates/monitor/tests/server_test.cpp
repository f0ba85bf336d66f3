#include "trellic/monitor/server.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "trellic/foundation/thread.hpp"
#include "trellic/foundation/unique_fd.hpp"
#include "trellic/monitor/prometheus.hpp"
#include "trellic/monitor/testing/support/raw_http_client.hpp"
#include "trellic/testing/eventually.hpp"

using trellic_monitor::registry::Registry;
using trellic_monitor::socket_address::SocketAddress;
using namespace trellic_monitor_testing;
namespace server = trellic_monitor::server;

namespace {

SocketAddress loopback(std::uint16_t port) { return SocketAddress::ipv4(0x7f000001, port); }

// A sidecar on a free loopback port whose thread runs until the test ends.
std::uint16_t start_sidecar(std::shared_ptr<Registry> registry) {
  const std::uint16_t port = free_tcp_port();
  auto thread = server::serve_prometheus(loopback(port), std::move(registry));
  EXPECT_TRUE(thread.has_value());
  if (thread) thread->detach();
  EXPECT_TRUE(wait_for_listener(port, std::chrono::seconds(5)));
  return port;
}

// How many connections wait in the accept queue of the IPv4 listener on
// `port`: the receive queue of its line in /proc/net/tcp (state 0A).
std::optional<unsigned long> accept_backlog(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    const auto port_at = local.find(':');
    const auto rx_at = queues.find(':');
    if (state != "0A" || port_at == std::string::npos || rx_at == std::string::npos) continue;
    if (std::stoul(local.substr(port_at + 1), nullptr, 16) != port) continue;
    return std::stoul(queues.substr(rx_at + 1), nullptr, 16);
  }
  return std::nullopt;
}

// The rest of the reply on `fd` until the server closes, read with plain
// blocking receives: poll refuses every descriptor while the process may open
// none. None when a receive fails or waits longer than `timeout`.
std::optional<std::string> reply_without_poll(int fd, std::chrono::seconds timeout) {
  timeval limit{};
  limit.tv_sec = static_cast<time_t>(timeout.count());
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) return std::nullopt;
  ::shutdown(fd, SHUT_WR);
  std::string reply;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got == 0) return reply;
    if (got < 0) return std::nullopt;
    reply.append(buffer, static_cast<std::size_t>(got));
  }
}

// The system calls the sidecars' threads are in, read through descriptors
// opened at construction, so that they still read once the process may open
// none. Some kernels and sandboxes do not let a process read them.
class SidecarThreads {
 public:
  SidecarThreads() {
    // The threads' names as Linux keeps them.
    const std::string name =
        std::string("trellic-monitor-prom").substr(0, trellic_foundation::kMaxThreadNameBytes);
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::string comm;
      std::getline(std::ifstream(task.path() / "comm"), comm);
      if (comm != name) continue;
      ++found_;
      trellic_foundation::unique_fd::UniqueFd syscall(::open((task.path() / "syscall").c_str(), O_RDONLY | O_CLOEXEC));
      if (syscall.valid() && current(syscall.get())) syscalls_.push_back(std::move(syscall));
    }
  }

  bool found() const { return found_ > 0; }
  // Whether the system call of every one of them can be read.
  bool readable() const { return found() && syscalls_.size() == found_; }

  // Whether one of them sleeps: a sidecar does so only to wait out an
  // accept that failed.
  bool one_sleeping() const {
    for (const auto& syscall : syscalls_) {
      const auto number = current(syscall.get());
#ifdef SYS_nanosleep
      if (number == SYS_nanosleep) return true;
#endif
      if (number == SYS_clock_nanosleep) return true;
    }
    return false;
  }

 private:
  // The number of the system call a thread is in, none when it cannot be read.
  static std::optional<long> current(int syscall) {
    char text[32] = {};
    if (::pread(syscall, text, sizeof text - 1, 0) <= 0) return std::nullopt;
    return std::strtol(text, nullptr, 10);
  }

  std::size_t found_ = 0;
  std::vector<trellic_foundation::unique_fd::UniqueFd> syscalls_;
};

std::string reply_of(std::string_view status, std::string_view body) {
  return "HTTP/1.1 " + std::string(status) +
         "\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + std::string(body);
}

class SidecarTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    filled_ = std::make_shared<Registry>();
    filled_->counter("dds_test_frames_total", {})->add(7);
    filled_->set_help("dds_test_frames_total", "Testzaehler");
    filled_port_ = start_sidecar(filled_);
    empty_port_ = start_sidecar(std::make_shared<Registry>());
  }
  static std::string exposition() { return trellic_monitor::prometheus::render_prometheus(filled_->snapshot()); }

  static inline std::shared_ptr<Registry> filled_;
  static inline std::uint16_t filled_port_ = 0;
  static inline std::uint16_t empty_port_ = 0;
};

TEST_F(SidecarTest, AnswersEachRequestLineExactly) {
  const std::string text = exposition();
  ASSERT_FALSE(text.empty());
  struct Case {
    bool filled;
    std::string request;
    std::string status;
    std::string body;
  };
  const Case cases[] = {
      {true, "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "200 OK", text},
      {true, "GET /metrics?x=1 HTTP/1.1\r\n\r\n", "200 OK", text},
      {true, "POST /metrics HTTP/1.1\r\n\r\n", "200 OK", text},
      {true, "HEAD /metrics HTTP/1.1\r\n\r\n", "200 OK", text},
      {true, "GET /metricsx HTTP/1.1\r\n\r\n", "200 OK", ""},
      {true, "GET / HTTP/1.1\r\n\r\n", "404 Not Found", ""},
      {true, "", "404 Not Found", ""},
      {false, "GET /metrics HTTP/1.1\r\n\r\n", "200 OK", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(request(c.filled ? filled_port_ : empty_port_, c.request), reply_of(c.status, c.body));
  }
}

TEST_F(SidecarTest, ReadsOnlyTheFirstKilobyteOfOneReceive) {
  // /metrics past the first 1024 bytes is not seen; the unread rest does not
  // reset the connection before the reply is read.
  EXPECT_EQ(request(filled_port_, "GET /" + std::string(1100, 'a') + " /metrics \r\n\r\n"),
            reply_of("404 Not Found", ""));
  // A request line that arrives after the first read is not waited for.
  EXPECT_EQ(exchange(filled_port_, {.pieces = {"GET ", "/metrics HTTP/1.1\r\n\r\n"},
                                    .pause_between = std::chrono::milliseconds(500)}),
            reply_of("404 Not Found", ""));
  // Bytes that are not UTF-8, even after the request line, get no reply.
  EXPECT_EQ(request(filled_port_, "GET /metrics HTTP/1.1\r\nX: \xff\r\n\r\n"), "");
}

TEST_F(SidecarTest, SilentAndConcurrentClientsAreServedInTurn) {
  // A client that says nothing holds the next one back for the receive
  // time-out at most; both are then answered on their own connections.
  using trellic_foundation::unique_fd::UniqueFd;
  UniqueFd quiet(open_client_socket());
  ASSERT_TRUE(quiet.valid());
  ASSERT_TRUE(connect_client(quiet.get(), filled_port_));
  // The server has taken the silent connection and waits for its request.
  ASSERT_TRUE(trellic_testing::eventually([&] { return accept_backlog(filled_port_) == 0ul; }))
      << "the silent connection was not accepted";
  const auto scrape = exchange(filled_port_, {.pieces = {"GET /metrics HTTP/1.1\r\n\r\n"},
                                              .reply_timeout = std::chrono::seconds(10)});
  EXPECT_EQ(scrape, reply_of("200 OK", exposition()));
  EXPECT_EQ(exchange_on(quiet.get(), {.end_sending = false, .reply_timeout = std::chrono::seconds(10)}), "");
}

TEST_F(SidecarTest, AFailedAcceptDoesNotEndTheServer) {
  // While the endpoint serves one connection, the process runs out of
  // descriptors, so accepting the next one fails. It waits that out and
  // serves the queued connection once descriptors are free again.
  using trellic_foundation::unique_fd::UniqueFd;
  UniqueFd first(open_client_socket());
  UniqueFd queued(open_client_socket());
  ASSERT_TRUE(first.valid() && queued.valid());
  ASSERT_TRUE(connect_client(first.get(), filled_port_));
  // The server holds the first connection before descriptors run out.
  ASSERT_TRUE(trellic_testing::eventually([&] { return accept_backlog(filled_port_) == 0ul; }))
      << "the first connection was not accepted";
  const SidecarThreads sidecars;
  ASSERT_TRUE(sidecars.found());
  // Where the threads' system calls cannot be read, the failed accept goes
  // unseen: descriptors then come back after the first reply, and the check
  // that the server waited one out is left out.
  if (!sidecars.readable()) RecordProperty("failed_accept_seen", "no: the threads' system calls cannot be read");
  ASSERT_FALSE(sidecars.one_sleeping());
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit none = saved;
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  const std::string scrape = "GET /metrics HTTP/1.1\r\n\r\n";
  const bool sent =
      ::send(first.get(), scrape.data(), scrape.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(scrape.size());
  const bool connected = connect_client(queued.get(), filled_port_);
  // The accepted connection is served whole meanwhile. Right after closing
  // it the server tries to accept the queued one, fails and waits to try
  // again: descriptors come back once it does.
  const auto first_reply = reply_without_poll(first.get(), std::chrono::seconds(5));
  const bool accept_failed =
      !sidecars.readable() || trellic_testing::eventually([&] { return sidecars.one_sleeping(); });
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_TRUE(sent && connected);
  ASSERT_TRUE(accept_failed) << "the server never waited out a failed accept";
  EXPECT_EQ(first_reply, reply_of("200 OK", exposition()));
  EXPECT_EQ(exchange_on(queued.get(), {.pieces = {scrape}}), reply_of("200 OK", exposition()));
}

TEST(SidecarStart, AddressInUseIsAnIoError) {
  const std::uint16_t port = free_tcp_port();
  auto first = server::serve_prometheus(loopback(port), std::make_shared<Registry>());
  ASSERT_TRUE(first.has_value());
  first->detach();
  const auto second = server::serve_prometheus(loopback(port), std::make_shared<Registry>());
  ASSERT_FALSE(second.has_value());
  EXPECT_TRUE(second.error().to_string().starts_with("io: ")) << second.error().to_string();
  EXPECT_EQ(second.error().io, std::errc::address_in_use);
}

TEST(SocketAddress, ParsesTheUsualTextForms) {
  struct Case {
    std::string text;
    std::string shown;  // empty: refused
  };
  const Case cases[] = {
      {"127.0.0.1:8089", "127.0.0.1:8089"},
      {"0.0.0.0:0", "0.0.0.0:0"},
      {"[::1]:9464", "[::1]:9464"},
      {"[0:0::1]:80", "[::1]:80"},
      {"127.0.0.1:65535", "127.0.0.1:65535"},
      {"127.0.0.1", ""},
      {"localhost:8089", ""},
      {"127.0.0.1:65536", ""},
      {"127.0.0.1:", ""},
      {"127.0.0.1:+80", ""},
      {"127.0.0.01:80", ""},
      {"::1:80", ""},
      {"[::1]", ""},
      {"1.2.3:80", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto parsed = SocketAddress::parse(c.text);
    if (c.shown.empty()) {
      ASSERT_FALSE(parsed.has_value());
      EXPECT_EQ(to_string(parsed.error()), "invalid socket address syntax");
    } else {
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(parsed->to_string(), c.shown);
    }
  }
}

}  // namespace
