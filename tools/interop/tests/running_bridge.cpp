/*
 * Runs the recorder bridge in the background on one topic of the peers' keyed type, with its
 * recording and standard error written to files in the given directory, and reads back what it
 * said and wrote. seqs_on_file decodes only the frames written so far, so tests can poll it while
 * the bridge runs, and accounted_for watches the progress lines. finish samples processor time,
 * stops the bridge with SIGINT, parses its dropped count and checks every recorded frame against
 * the expected sample bytes.
 */
#include "running_bridge.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <regex>
#include <utility>

#include "trellic/recorder-bridge/testing/decoded_recording.hpp"
#include "peer_process.hpp"

namespace trellic_interop {

using namespace std::chrono_literals;

RunningBridge::RunningBridge(const std::filesystem::path& dir, const std::string& name, const std::string& topic,
                             int domain, std::vector<std::string> launcher)
    : file_(dir / (name + ".trlcrec")),
      err_(dir / (name + ".err")),
      program_(with_launcher(std::move(launcher), {TRELLIC_RECORDER_BRIDGE, "--out", file_.string(), "--domain",
                                                   std::to_string(domain), "--topic", topic + ":" + kKeyed.type_name}),
               err_.string()) {}

// Bounded at 20 s; false when the bridge never printed its recording line.
bool RunningBridge::recording() { return program_.wait_for_line("recording... (Ctrl-C zum stoppen)", 20s); }

void RunningBridge::send(int signal_number) { program_.send(signal_number); }

std::chrono::milliseconds RunningBridge::cpu_time() const { return program_.cpu_time(); }

// Each seq is read from the frame's payload, so the frames must hold the peers' sample layout.
std::vector<std::uint32_t> RunningBridge::seqs_on_file() const {
  std::vector<std::uint32_t> seqs;
  const auto written = trellic_recorder_bridge::testing::decode_recording_written_so_far(read_file(file_));
  for (const auto& frame : written.frames) seqs.push_back(sample_seq(frame.payload));
  return seqs;
}

bool RunningBridge::accounted_for(std::uint64_t count, std::chrono::milliseconds timeout) {
  return program_.wait_for_output(
      [count](const std::string& out) {
        // Matches only when recorded plus dropped equals count exactly, e.g. recorded=298
        // dropped=2 for count 300; a line that has already passed count never matches.
        static const std::regex progress("  recorded=(\\d+) dropped=(\\d+) ");
        for (std::sregex_iterator line(out.begin(), out.end(), progress), end; line != end; ++line) {
          if (std::stoull((*line)[1].str()) + std::stoull((*line)[2].str()) == count) return true;
        }
        return false;
      },
      timeout);
}

namespace {

// The process's user and system time from /proc/PID/stat (fields 14 and 15,
// in clock ticks, after the command name in parentheses).
std::optional<std::chrono::nanoseconds> processor_time_of(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  // The last ')' is used because the command name may itself hold ')' or spaces; +2 skips ") " so
  // the stream starts at field 3.
  const auto after_name = line.rfind(')');
  if (after_name == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(after_name + 2));
  std::string field;
  // The state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i < 14 && fields >> field; ++i) {
  }
  // The empty loop consumed fields 3 to 13, so the next two reads are utime and stime.
  unsigned long long user = 0;
  unsigned long long system = 0;
  if (!(fields >> user >> system)) return std::nullopt;
  const long ticks = ::sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return std::nullopt;
  // With 100 ticks a second each tick is 10,000,000 ns, so 250 ticks give 2.5 s.
  return std::chrono::nanoseconds(static_cast<std::int64_t>((user + system) * (1'000'000'000ull / ticks)));
}

}  // namespace

RunningBridge::Result RunningBridge::finish(std::uint32_t size) {
  Result result;
  // Read before SIGINT, while the process still exists, so shutdown work is not counted.
  result.processor_time = processor_time_of(program_.pid());
  program_.send(SIGINT);
  result.ending = program_.wait(30s);
  result.out = program_.out();
  const auto err = read_file(err_);
  result.err.assign(err.begin(), err.end());
  std::smatch dropped;
  // Without the summary line the test fails and dropped stays 0.
  if (std::regex_search(result.out, dropped, std::regex("recorder-bridge done: samples=\\d+ dropped=(\\d+) "))) {
    result.dropped = std::stoull(dropped[1].str());
  } else {
    ADD_FAILURE() << "no summary in:\n" << result.out;
  }
  const auto recording = trellic_recorder_bridge::testing::decode_recording(read_file(file_));
  for (const auto& frame : recording.frames) {
    const std::uint32_t seq = sample_seq(frame.payload);
    EXPECT_TRUE(frame.payload == sample_bytes(seq, size)) << "the frame of sample " << seq << " holds other bytes";
    result.seqs.push_back(seq);
    result.recorded_at.push_back(frame.timestamp);
  }
  return result;
}

}  // namespace trellic_interop
