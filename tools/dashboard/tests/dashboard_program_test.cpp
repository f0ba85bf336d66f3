// trellic-dashboard as a black box: raw requests over 127.0.0.1, exact replies.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "trellic/monitor/testing/support/raw_http_client.hpp"
#include "trellic/testing/run_program.hpp"
#include "command_line.hpp"
#include "server/page.hpp"
#include "support/dashboard_process.hpp"

using namespace trellic_monitor_testing;
using namespace trellic_dashboard_testing;
using namespace std::chrono_literals;

namespace {

// Builds the exact bytes the dashboard is expected to send. Only 404 gets "Not Found" and every
// other status gets "OK", so the 400 replies are expected as "400 OK".
std::string reply_of(int status, std::string_view content_type, std::string_view body) {
  return "HTTP/1.1 " + std::to_string(status) + (status == 404 ? " Not Found" : " OK") +
         "\r\nContent-Type: " + std::string(content_type) + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + std::string(body);
}
std::string json(std::string_view body) { return reply_of(200, "application/json", body); }
std::string text(int status, std::string_view body) { return reply_of(status, "text/plain", body); }
// The reply expected for any unknown method or path.
const std::string kNotFound = text(404, "not found\n");

// A complete POST whose Content-Length matches the body's byte count.
std::string post(std::string_view path, std::string_view body) {
  return "POST " + std::string(path) + " HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

class DashboardServer : public testing::Test {
 protected:
  // Both servers start once for the whole suite and share their state across tests, so any test
  // that injects data posts an empty list again before it ends.
  static void SetUpTestSuite() {
    plain_ = new RunningDashboard(start_dashboard(DASHBOARD_PATH, false, false));
    demo_ = new RunningDashboard(start_dashboard(DASHBOARD_PATH, true, true));
  }
  static void TearDownTestSuite() {
    delete plain_;
    delete demo_;
  }
  void SetUp() override {
    // A server that failed to start fails each test here instead of being dereferenced as null.
    ASSERT_NE(plain_->process, nullptr);
    ASSERT_NE(demo_->process, nullptr);
  }
  static std::optional<std::string> plain(std::string_view bytes) { return request(plain_->port, bytes); }

  static inline RunningDashboard* plain_ = nullptr;
  static inline RunningDashboard* demo_ = nullptr;
};

TEST_F(DashboardServer, AnswersEveryRouteWithItsExactReply) {
  const std::string page = reply_of(200, "text/html; charset=utf-8", trellic_dashboard::server::kPage);
  // The rows show that the request line may have leading and mixed white space, that the path must
  // match whole with no query or trailing slash, that the method is case-sensitive, that injection
  // routes take only POST, and that read errors come back as 400 with the route name in front.
  const std::pair<std::string, std::string> cases[] = {
      {"GET / HTTP/1.1\r\nHost: t\r\nAccept: */*\r\n\r\n", page},
      {"GET /index.html HTTP/1.1\r\n\r\n", page},
      {"GET /", page},  // no version, no headers: served once the client ends its sending
      {"  GET\t\t/api/topics   HTTP/1.1\r\n\r\n", json("[]")},
      {"GET /api/participants HTTP/1.0\r\n\r\n", json("[]")},
      {"GET /api/histograms HTTP/1.1\r\n\r\n", json("[]")},
      {"GET /api/graph HTTP/1.1\r\n\r\n", json(R"({"nodes":[],"edges":[]})")},
      {"GET /api/recording HTTP/1.1\r\n\r\n", json(R"({"active":false,"output_path":null,"frames":0})")},
      {"GET /api/topics?x=1 HTTP/1.1\r\n\r\n", kNotFound},
      {"GET /api/topics/ HTTP/1.1\r\n\r\n", kNotFound},
      {"get /api/topics HTTP/1.1\r\n\r\n", kNotFound},
      {"GET /API/topics HTTP/1.1\r\n\r\n", kNotFound},
      {"POST /api/topics HTTP/1.1\r\n\r\n", kNotFound},
      {"GET /api/recording/toggle HTTP/1.1\r\n\r\n", kNotFound},
      {"GET /api/inject/topics HTTP/1.1\r\n\r\n", kNotFound},
      {"HEAD / HTTP/1.1\r\n\r\n", kNotFound},
      {"PUT /api/inject/topics HTTP/1.1\r\n\r\n[]", kNotFound},
      {"GET /\xff\xfe HTTP/1.1\r\n\r\n", kNotFound},
      {post("/api/inject/topics", "[]"), json(R"({"injected":0})")},
      {"POST /api/inject/topics HTTP/1.1\r\nHost: t\r\n", text(400, "inject topics: unexpected eof\n")},
      {post("/api/inject/participants", "{}"), text(400, "inject participants: participants must be array\n")},
      {post("/api/inject/histograms", "[1,]"), text(400, "inject histograms: unexpected byte 0x5d at 3\n")},
      {post("/api/inject/topics", std::string(65000, '[')), text(400, "inject topics: nesting too deep\n")},
  };
  // Each row uses a new connection to the same plain server.
  for (const auto& [request_bytes, reply] : cases) {
    EXPECT_EQ(plain(request_bytes), reply) << request_bytes.substr(0, 80);
  }
}

TEST_F(DashboardServer, InjectedRecordsShowInTheViewsWithByteLengths) {
  const std::string topics = R"([{"name":"rt/\u00e9","type_name":"T<b>","publishers":1,"sample_rate_hz":2.5},)"
                             "{\"name\":\"\xC3\xA9\xE2\x82\xAC\\\"\"}]";
  EXPECT_EQ(plain(post("/api/inject/topics", topics)), json(R"({"injected":2})"));
  // Members missing from the post show as empty strings and zeros, and the rate is written with
  // three decimals: 2.5 becomes 2.500.
  EXPECT_EQ(plain("GET /api/topics HTTP/1.1\r\n\r\n"),
            json("[{\"name\":\"rt/u00e9\",\"type_name\":\"T<b>\",\"publishers\":1,\"subscribers\":0,"
                 "\"sample_rate_hz\":2.500},{\"name\":\"\xC3\xA9\xE2\x82\xAC\\\"\",\"type_name\":\"\","
                 "\"publishers\":0,\"subscribers\":0,\"sample_rate_hz\":0.000}]"));
  // Participants feed the graph's nodes, with the guid prefix as the node guid and the name as its
  // label.
  EXPECT_EQ(plain(post("/api/inject/participants", R"([{"guid_prefix_hex":"aa","name":"p","domain_id":3}])")),
            json(R"({"injected":1})"));
  EXPECT_EQ(plain("GET /api/graph HTTP/1.1\r\n\r\n"),
            json(R"({"nodes":[{"guid":"aa","label":"p","kind":"participant"}],"edges":[]})"));
  // Resets the shared topic list for the tests that follow.
  EXPECT_EQ(plain(post("/api/inject/topics", "[]")), json(R"({"injected":0})"));
}

// The first toggle turns recording on and sets an output path, and the second turns it off and
// clears the path back to null, leaving the state the other tests expect.
TEST_F(DashboardServer, ToggleFlipsTheRecordingSwitch) {
  EXPECT_EQ(plain("POST /api/recording/toggle HTTP/1.1\r\nContent-Length: 0\r\n\r\n"),
            json(R"({"active":true,"output_path":"/tmp/trellic-live.trlcrec","frames":0})"));
  EXPECT_EQ(plain("GET /api/recording HTTP/1.1\r\n\r\n"),
            json(R"({"active":true,"output_path":"/tmp/trellic-live.trlcrec","frames":0})"));
  EXPECT_EQ(plain("POST /api/recording/toggle HTTP/1.1\r\n\r\n"),
            json(R"({"active":false,"output_path":null,"frames":0})"));
}

TEST_F(DashboardServer, ClosesWithoutReplyOnRequestsWithoutAMethodAndPath) {
  // A method with no path, an empty request, only white space, or an empty line before the request
  // line: each connection is closed with nothing sent.
  for (const std::string bytes : {"GET\r\n\r\n", "", "   \r\n\r\n", "\r\nGET / HTTP/1.1\r\n\r\n"}) {
    EXPECT_EQ(plain(bytes), "") << bytes;
  }
  // A client that sends nothing is dropped after the receive time-out.
  EXPECT_EQ(exchange(plain_->port, {.end_sending = false, .reply_timeout = 6s}), "");
  // Shows the server still answers normally after the dropped connections.
  EXPECT_EQ(plain("GET /api/topics HTTP/1.1\r\n\r\n"), json("[]"));
}

TEST_F(DashboardServer, ReadsABodyThatArrivesInPiecesUpToItsLength) {
  const std::string body = R"([{"name":"a"},{"name":"b"}])";
  const std::string head = "POST /api/inject/topics HTTP/1.1\r\nContent-Length: " + std::to_string(body.size());
  // Split inside the headers and inside the body, with the client keeping its
  // side open: the length alone says when the request is complete.
  EXPECT_EQ(exchange(plain_->port, {.pieces = {head.substr(0, 20), head.substr(20) + "\r\n\r\n", body.substr(0, 9),
                                               body.substr(9)},
                                    .pause_between = 150ms,
                                    .end_sending = false}),
            json(R"({"injected":2})"));
  // Empties the topic list again for the tests that follow.
  EXPECT_EQ(plain(post("/api/inject/topics", "[]")), json(R"({"injected":0})"));
}

TEST_F(DashboardServer, AnswersClientsThatKeepTheirSideOpenWithoutACompleteHead) {
  const struct {
    std::string request;
    std::string reply;
  } cases[] = {
      // Bare line feeds end the header lines and the head: answered at once.
      {"GET /api/topics HTTP/1.1\nHost: t\n\n", json("[]")},
      {"POST /api/inject/topics HTTP/1.1\nContent-Length: 2\n\n[]", json(R"({"injected":0})")},
      {"POST /api/inject/topics HTTP/1.1\nContent-Length: 2\r\n\n[]", json(R"({"injected":0})")},
      // No empty line: answered from what arrived once the wait runs out.
      {"GET /api/recording HTTP/1.1\r\nHost: t\r\n", json(R"({"active":false,"output_path":null,"frames":0})")},
      {"GET /api/histograms", json("[]")},
      {"POST /api/inject/topics HTTP/1.1\r\n", text(400, "inject topics: unexpected eof\n")},
  };
  std::vector<std::thread> clients;
  std::vector<std::optional<std::string>> replies(std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Each client runs on its own thread, so their waits overlap and the test takes about one wait
    // instead of six.
    clients.emplace_back([&, i] {
      replies[i] = exchange(plain_->port, {.pieces = {cases[i].request}, .end_sending = false, .reply_timeout = 10s});
    });
  }
  for (auto& client : clients) client.join();
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(replies[i], cases[i].reply) << cases[i].request;
}

TEST_F(DashboardServer, OversizedSlowAndCrowdedClientsLeaveTheServerServing) {
  // A body beyond the size cap is cut there (and then refused as JSON); the
  // unread rest does not reset the reply.
  const std::string big = "[" + std::string(100000, ' ') + "1]";
  // The expected end-of-input error shows that the cut falls inside the run of spaces, before the
  // 1.
  EXPECT_EQ(plain(post("/api/inject/topics", big)), text(400, "inject topics: unexpected eof\n"));

  // One that trickles a byte now and then is cut off at the request deadline;
  // what came is a single word, which gets no reply.
  std::vector<std::string> drops(20, "G");
  const auto started = std::chrono::steady_clock::now();
  // Twenty single bytes 500 ms apart would take about ten seconds to send.
  EXPECT_EQ(exchange(plain_->port, {.pieces = drops, .pause_between = 500ms, .end_sending = false, .reply_timeout = 12s}),
            "");
  // Finishing in under 12 s shows the server closed the connection before the client's own reply
  // time-out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 12s);

  // More silent connections than connection threads: the rest wait in the
  // backlog and a real request is still answered once the silent ones time out.
  // They are connected before the real request is sent, so it queues behind them.
  std::vector<std::thread> silent;
  // Each silent client connects on this thread before the real request is sent; only the waiting
  // happens on the spawned threads.
  for (int i = 0; i < 80; ++i) {
    const int fd = open_client_socket();
    if (!connect_client(fd, plain_->port)) {
      ADD_FAILURE() << "silent client " << i << " could not connect";
      ::close(fd);
      continue;
    }
    silent.emplace_back([fd] {
      exchange_on(fd, {.end_sending = false, .reply_timeout = 8s});
      ::close(fd);
    });
  }
  // The 10 s reply time-out covers the wait for the silent clients' 8 s exchanges to end and free
  // the connection threads.
  EXPECT_EQ(exchange(plain_->port, {.pieces = {"GET /api/histograms HTTP/1.1\r\n\r\n"}, .reply_timeout = 10s}),
            json("[]"));
  for (auto& t : silent) t.join();
}

TEST_F(DashboardServer, DemoDataAndTickerShowInTheViews) {
  EXPECT_EQ(request(demo_->port, "GET /api/graph HTTP/1.1\r\n\r\n"),
            json(R"({"nodes":[{"guid":"010f000001020304050607","label":"talker","kind":"participant"},)"
                 R"({"guid":"010f0000aabbccddeeff00","label":"listener","kind":"participant"},)"
                 R"({"guid":"010f00001122334455667","label":"imu-publisher","kind":"participant"}],)"
                 R"("edges":[{"from_guid":"010f000001020304050607","to_guid":"010f0000aabbccddeeff00","topic":"rt/chatter"},)"
                 R"({"from_guid":"010f00001122334455667","to_guid":"010f0000aabbccddeeff00","topic":"rt/imu"}]})"));
  // The ticker replaces whatever was posted to the histograms within a second.
  EXPECT_EQ(request(demo_->port, post("/api/inject/histograms", R"([{"name":"posted"}])")), json(R"({"injected":1})"));
  bool ticked = false;
  // Polls for up to 5 s, in 50 steps of 100 ms, until the ticker's histogram list has replaced the
  // posted one.
  for (int i = 0; i < 50 && !ticked; ++i) {
    std::this_thread::sleep_for(100ms);
    const auto body = split_reply(request(demo_->port, "GET /api/histograms HTTP/1.1\r\n\r\n").value_or("")).body;
    ticked = body.starts_with(R"([{"name":"dds.write.latency","count":)") && body.find("posted") == std::string::npos;
  }
  EXPECT_TRUE(ticked);
  // The sidecar serves the dashboard's default registry, which holds nothing.
  EXPECT_EQ(request(demo_->sidecar_port, "GET /metrics HTTP/1.1\r\n\r\n"),
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\nContent-Length: 0\r\n"
            "Connection: close\r\n\r\n");
}

TEST_F(DashboardServer, PrintsItsListeningLineAndNotes) {
  EXPECT_EQ(plain_->process->out(), "trellic-dashboard: listening on http://127.0.0.1:" + std::to_string(plain_->port) + "/\n");
  EXPECT_EQ(plain_->process->err(),
            "trellic-dashboard: ohne --demo leerer State; Live-Hook an DcpsRuntime via Built-in-Topics + "
            "Prometheus-Scrape (siehe README).\n");
  EXPECT_EQ(demo_->process->err(), "trellic-dashboard: Prometheus-Scrape lauscht auf http://127.0.0.1:" +
                                       std::to_string(demo_->sidecar_port) + "/metrics\n");
  // The sidecar's thread carries its name (as far as the kernel keeps it).
  std::set<std::string> names;
  // Reads each thread's name from /proc, where Linux keeps at most 15 bytes of it;
  // "trellic-monitor" fits exactly.
  const auto tasks = std::filesystem::path("/proc") / std::to_string(demo_->process->pid()) / "task";
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    std::string name;
    std::getline(std::ifstream(task.path() / "comm"), name);
    names.insert(name);
  }
  EXPECT_TRUE(names.contains("trellic-monitor")) << testing::PrintToString(names);
}

TEST(DashboardProgram, UsageAndStartFailures) {
  using trellic_testing::run_program;
  // --port is reported as unknown and is not given --help as its value, so usage is printed and
  // the exit status is 0.
  const auto usage = run_program({DASHBOARD_PATH, "--demo", "--port", "--help"}, {.timeout = 10s});
  EXPECT_EQ(usage.status, 0);
  EXPECT_EQ(usage.out, trellic_dashboard::kUsage);
  EXPECT_EQ(usage.err, "unknown flag: --port\n");

  // A running instance whose main and sidecar ports are then reused to make later starts fail.
  const auto running = start_dashboard(DASHBOARD_PATH, false, true);
  ASSERT_NE(running.process, nullptr);
  const std::string taken = "127.0.0.1:" + std::to_string(running.port);
  const std::uint16_t free_sidecar = free_tcp_port();
  const auto second = run_program(
      {DASHBOARD_PATH, "--demo", "--bind", taken, "--prometheus", "127.0.0.1:" + std::to_string(free_sidecar)},
      {.timeout = 10s});
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.out, "");
  // The sidecar's listening line comes before the bind failure, so the sidecar starts before the
  // main socket is bound.
  EXPECT_EQ(second.err, "trellic-dashboard: Prometheus-Scrape lauscht auf http://127.0.0.1:" +
                            std::to_string(free_sidecar) + "/metrics\nserver error: Address already in use\n");

  // The trailing --bind has no value and is ignored without a message, so the failure comes from
  // the taken sidecar port alone.
  const auto sidecar_taken = run_program(
      {DASHBOARD_PATH, "--bind", "127.0.0.1:" + std::to_string(free_tcp_port()), "--prometheus",
       "127.0.0.1:" + std::to_string(running.sidecar_port), "--bind"},
      {.timeout = 10s});
  EXPECT_EQ(sidecar_taken.status, 1);
  EXPECT_TRUE(sidecar_taken.err.ends_with("prometheus server error: io: Address already in use\n")) << sidecar_taken.err;
  EXPECT_EQ(sidecar_taken.out, "");

  // Port 0 binds an ephemeral port and the line shows the address as given.
  const auto ephemeral = DashboardProcess::start(DASHBOARD_PATH, {"--bind", "127.0.0.1:0", "--bind", "nonsense"});
  ASSERT_NE(ephemeral, nullptr);
  EXPECT_TRUE(ephemeral->wait_for_output("trellic-dashboard: listening on http://127.0.0.1:0/\n", 10s));
  EXPECT_TRUE(ephemeral->err().starts_with("invalid --bind value: nonsense\n"));
}

}  // namespace
