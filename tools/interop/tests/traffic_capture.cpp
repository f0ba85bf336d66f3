#include "traffic_capture.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string_view>
#include <thread>

#include "trellic/testing/run_program.hpp"
#include "peer_process.hpp"

extern char** environ;

namespace trellic_interop {

namespace {

using namespace std::chrono_literals;

// A mark is this text followed by its number in eight digits.
constexpr std::string_view kMarkText = "trellic-capture-mark-";
constexpr std::size_t kMarkDigits = 8;
constexpr std::uint32_t kStartMark = 1;
constexpr std::uint32_t kStopMark = 2;
// The discard port: nothing answers there.
constexpr std::uint16_t kDiscardPort = 9;

std::string mark_bytes(std::uint32_t mark) {
  std::string digits = std::to_string(mark);
  return std::string(kMarkText) + std::string(kMarkDigits - digits.size(), '0') + digits;
}

void send_mark(std::uint32_t mark) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(kDiscardPort);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string bytes = mark_bytes(mark);
  ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
  ::close(fd);
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  if (!text.empty() && text.back() == separator) parts.emplace_back();
  return parts;
}

std::vector<std::uint32_t> numbers(const std::string& field) {
  std::vector<std::uint32_t> values;
  if (field.empty()) return values;
  for (const auto& value : split(field, ',')) values.push_back(static_cast<std::uint32_t>(std::stoul(value, nullptr, 0)));
  return values;
}

// Waits for the process to end, at most timeout; false when it still runs.
bool reap(pid_t pid, std::chrono::milliseconds timeout) {
  return poll_until([pid] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, timeout);
}

}  // namespace

bool dissector_available() {
  return std::string(TRELLIC_INTEROP_TSHARK).size() > 0 && std::string(TRELLIC_INTEROP_DUMPCAP).size() > 0;
}

TrafficCapture::TrafficCapture(std::filesystem::path file) : file_(std::move(file)) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  // The capture goes to standard output, which the program writes out as it
  // hands packets on (a file it would hold back in its buffer).
  const char* argv[] = {TRELLIC_INTEROP_DUMPCAP, "-q", "-i", "lo", "-f", "udp", "-w", "-", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  // Its messages would only clutter the test's output.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    pid_ = -1;
    ::close(pipe_fds[0]);
    return;
  }
  copier_ = std::thread([this, from = pipe_fds[0]] { copy_output(from); });
  running_ = mark_passes(kStartMark, 5s);
}

TrafficCapture::~TrafficCapture() { stop(); }

void TrafficCapture::stop() {
  if (pid_ < 0) return;
  // The last datagrams sent (departures, sent as the runtimes go) are in the
  // capture once the mark sent after them is.
  if (running_) mark_passes(kStopMark, 5s);
  ::kill(pid_, SIGINT);
  if (!reap(pid_, 5s)) {
    ::kill(pid_, SIGKILL);
    reap(pid_, 5s);
  }
  if (copier_.joinable()) copier_.join();  // the program's end ends its output
  pid_ = -1;
  running_ = false;
}

bool TrafficCapture::mark_passes(std::uint32_t mark, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    send_mark(mark);
    if (poll_until([&] { return last_mark_seen_.load() >= mark; }, 50ms)) return true;
  }
  return false;
}

void TrafficCapture::copy_output(int from) {
  std::ofstream out(file_, std::ios::binary);
  // The bytes of the last read that may begin a mark cut by the next read.
  std::string window;
  char chunk[65536];
  for (;;) {
    const ssize_t got = ::read(from, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.write(chunk, got);
    window.append(chunk, static_cast<std::size_t>(got));
    for (std::size_t at = window.find(kMarkText); at != std::string::npos; at = window.find(kMarkText, at + 1)) {
      const std::size_t digits_at = at + kMarkText.size();
      if (digits_at + kMarkDigits > window.size()) break;
      const std::uint32_t mark = static_cast<std::uint32_t>(std::stoul(window.substr(digits_at, kMarkDigits)));
      if (mark > last_mark_seen_.load()) last_mark_seen_.store(mark);
    }
    const std::size_t keep = kMarkText.size() + kMarkDigits - 1;
    if (window.size() > keep) window.erase(0, window.size() - keep);
  }
  ::close(from);
}

std::optional<std::vector<DissectedFrame>> dissect_rtps(const std::filesystem::path& file) {
  trellic_testing::ProgramOptions options;
  options.timeout = 60s;
  const auto result = trellic_testing::run_program(
      {TRELLIC_INTEROP_TSHARK, "-n", "-r", file.string(), "-Y", "rtps", "-T", "fields", "-E", "separator=|",
       "-E", "aggregator=,", "-e", "frame.number", "-e", "rtps.vendorId", "-e", "_ws.expert.severity", "-e",
       "_ws.malformed", "-e", "_ws.col.Info", "-e", "_ws.expert.message"},
      options);
  if (result.status != 0) return std::nullopt;
  std::vector<DissectedFrame> frames;
  for (const auto& line : split(result.out, '\n')) {
    if (line.empty()) continue;
    const auto fields = split(line, '|');
    if (fields.size() < 6) return std::nullopt;
    DissectedFrame frame;
    frame.number = static_cast<std::uint32_t>(std::stoul(fields[0]));
    const auto vendors = numbers(fields[1]);  // the header's first, then those in payloads
    if (!vendors.empty()) frame.vendor_id = vendors.front();
    frame.severities = numbers(fields[2]);
    frame.malformed = !fields[3].empty();
    for (auto& name : split(fields[4], ',')) {
      if (!name.empty() && name.front() == ' ') name.erase(0, 1);
      // User data is named with its topic: "DATA -> interop/capture".
      frame.submessages.push_back(name.substr(0, name.find(" -> ")));
    }
    frame.expert_messages = split(fields[5], ',');
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::string describe(const DissectedFrame& frame) {
  std::ostringstream text;
  text << "frame " << frame.number << " (";
  for (const auto& name : frame.submessages) text << name << ' ';
  text << "):";
  for (const auto& message : frame.expert_messages) text << ' ' << message << ';';
  if (frame.malformed) text << " malformed";
  return text.str();
}

bool clean(const DissectedFrame& frame) {
  return !frame.malformed && std::none_of(frame.severities.begin(), frame.severities.end(),
                                          [](std::uint32_t severity) { return severity >= kSeverityWarning; });
}

std::vector<DissectedFrame> expect_ours_clean(const std::filesystem::path& file) {
  auto frames = dissect_rtps(file);
  EXPECT_TRUE(frames) << "the dissector could not read the capture";
  if (!frames) return {};
  for (const auto& frame : *frames) {
    if (frame.vendor_id != kOurVendor) continue;
    EXPECT_TRUE(clean(frame)) << describe(frame);
  }
  return std::move(*frames);
}

}  // namespace trellic_interop
