#include "traffic_capture.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <sstream>
#include <thread>

#include "trellic/testing/run_program.hpp"
#include "peer_process.hpp"

extern char** environ;

namespace trellic_interop {

namespace {

using namespace std::chrono_literals;

// How long a capture keeps running after its test's last send.
constexpr auto kSettleBeforeStop = 200ms;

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
  const std::string path = file_.string();
  const char* argv[] = {TRELLIC_INTEROP_DUMPCAP, "-q", "-i", "lo", "-f", "udp", "-w", path.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Its messages would only clutter the test's output.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    pid_ = -1;
    return;
  }
  // The capture program writes the file's header once it captures.
  running_ = poll_until(
      [&] {
        std::error_code ignored;
        return std::filesystem::file_size(file_, ignored) > 0 && !ignored;
      },
      5s);
}

TrafficCapture::~TrafficCapture() { stop(); }

void TrafficCapture::stop() {
  if (pid_ < 0) return;
  // The last datagrams sent (departures, sent as the runtimes go) may still
  // wait in the capture program's socket; it stops at once on SIGINT
  // without reading them.
  std::this_thread::sleep_for(kSettleBeforeStop);
  ::kill(pid_, SIGINT);
  if (!reap(pid_, 5s)) {
    ::kill(pid_, SIGKILL);
    reap(pid_, 5s);
  }
  pid_ = -1;
  running_ = false;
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
