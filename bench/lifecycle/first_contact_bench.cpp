// First contact between the recorder bridge and a publisher of the second
// standard stack (tools/interop/peer2) on a loaded machine: both processes
// are held to cores 0 and 1, where two busy loops keep running. Twenty
// start-ups with the bridge started first (the peer starts once the bridge's
// first announcements are over) and twenty with the peer started first;
// each time to match is taken from the start of the later process (and from
// the moment the peer's participant exists) until the peer's writer has
// matched the bridge's reader. Prints every run and the distribution.
// Starts participants, so run it in a namespace of its own:
//   scripts/netns-run build/release/bench/lifecycle/first_contact_bench \
//       build/release/tools/recorder-bridge/trellic-recorder-bridge \
//       build/release/tools/interop/interop_peer2 [RUNS]

#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr auto kGoal = 300ms;
constexpr auto kMatchLimit = 10s;
// The bridge's first announcements leave 100 ms apart, five of them; after
// them only answers to the peer's announcements can reach it before the
// regular beacon 5 s later.
constexpr auto kSettle = 700ms;

void pin_to(std::initializer_list<int> cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int core : cores) CPU_SET(core, &set);
  (void)sched_setaffinity(0, sizeof set, &set);
}

// A child that spins on one core until it is killed.
pid_t start_busy_loop(int core) {
  const pid_t pid = fork();
  if (pid == 0) {
    pin_to({core});
    volatile std::uint64_t spin = 0;
    for (;;) spin = spin + 1;
  }
  return pid;
}

// The program with its arguments, held to cores 0 and 1, its output dropped.
pid_t start_pinned(const std::vector<std::string>& args) {
  std::fflush(stdout);  // else the child writes what is buffered once more
  const pid_t pid = fork();
  if (pid == 0) {
    pin_to({0, 1});
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(127);
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// Waits for the process to end, at most limit; kills it after that.
void reap(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(5ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// The instant the file appeared, polled every half millisecond.
std::optional<Clock::time_point> wait_for_file(const fs::path& file, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (Clock::now() < deadline) {
    if (fs::exists(file)) return Clock::now();
    std::this_thread::sleep_for(500us);
  }
  return std::nullopt;
}

struct Run {
  std::optional<double> from_start_ms;        // from the later process's start
  std::optional<double> from_participant_ms;  // from the peer's participant's existence
};

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Programs {
  std::string bridge;
  std::string peer;
};

Run one_run(const Programs& programs, bool bridge_first, int index, const fs::path& dir) {
  const std::string topic = "bench/first-contact/" + std::to_string(index);
  const fs::path ready = dir / ("ready-" + std::to_string(index));
  const fs::path matched = dir / ("matched-" + std::to_string(index));
  const std::vector<std::string> bridge_args = {programs.bridge, "--out", (dir / "bench.trlcrec").string(),
                                                "--topic", topic + ":InteropSample", "--duration", "12s"};
  const std::vector<std::string> peer_args = {programs.peer, "--ready", ready.string(), "--matched", matched.string(),
                                              "publish", topic, "1", "64", "10000"};
  Run run;
  pid_t bridge = -1;
  pid_t peer = -1;
  Clock::time_point later_start;
  if (bridge_first) {
    bridge = start_pinned(bridge_args);
    std::this_thread::sleep_for(kSettle);
    later_start = Clock::now();
    peer = start_pinned(peer_args);
  } else {
    peer = start_pinned(peer_args);
    if (wait_for_file(ready, kMatchLimit)) std::this_thread::sleep_for(kSettle);
    later_start = Clock::now();
    bridge = start_pinned(bridge_args);
  }
  const auto participant = wait_for_file(ready, kMatchLimit);
  const auto match = wait_for_file(matched, kMatchLimit);
  if (match) {
    run.from_start_ms = ms_between(later_start, *match);
    if (participant) run.from_participant_ms = ms_between(std::max(*participant, later_start), *match);
  }
  // The peer would wait for its acknowledgement, which its heartbeats ask
  // for only every 3 s: the match is all that is measured.
  kill(peer, SIGTERM);
  reap(peer, 5s);
  kill(bridge, SIGINT);
  reap(bridge, 5s);
  return run;
}

void print_distribution(const char* name, std::vector<double> values, std::size_t runs) {
  std::sort(values.begin(), values.end());
  const auto at = [&](double q) { return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))]; };
  const auto over = std::count_if(values.begin(), values.end(), [](double v) { return v > kGoal.count(); });
  std::printf("%-44s matched %zu/%zu", name, values.size(), runs);
  if (!values.empty()) {
    std::printf("  min %.1f  p50 %.1f  p90 %.1f  max %.1f ms  over %lld ms: %ld", values.front(), at(0.5), at(0.9),
                values.back(), static_cast<long long>(kGoal.count()), static_cast<long>(over));
  }
  std::printf("\n");
}

void run_case(const Programs& programs, bool bridge_first, int runs, int& index, const fs::path& dir) {
  const char* label = bridge_first ? "bridge first" : "peer first";
  std::vector<double> from_start;
  std::vector<double> from_participant;
  for (int i = 0; i < runs; ++i) {
    const Run run = one_run(programs, bridge_first, index++, dir);
    if (run.from_start_ms) from_start.push_back(*run.from_start_ms);
    if (run.from_participant_ms) from_participant.push_back(*run.from_participant_ms);
    if (run.from_start_ms) {
      std::printf("%s run %2d: %7.1f ms from the later start, %7.1f ms from the peer's participant\n", label, i + 1,
                  *run.from_start_ms, run.from_participant_ms.value_or(-1));
    } else {
      std::printf("%s run %2d: not matched within %lld s\n", label, i + 1,
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kMatchLimit).count()));
    }
    std::fflush(stdout);
  }
  print_distribution((std::string(label) + ", from the later start").c_str(), from_start, static_cast<std::size_t>(runs));
  print_distribution((std::string(label) + ", from the peer's participant").c_str(), from_participant,
                     static_cast<std::size_t>(runs));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: first_contact_bench BRIDGE PEER2 [RUNS]\n");
    return 2;
  }
  const Programs programs{argv[1], argv[2]};
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 20;
  std::string pattern = (fs::temp_directory_path() / "first-contact-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const fs::path dir = pattern;

  std::printf("first contact, bridge and second-stack publisher on cores 0-1 with two busy loops there\n");
  std::fflush(stdout);  // before the busy loops copy the buffer
  const pid_t busy[] = {start_busy_loop(0), start_busy_loop(1)};
  int index = 0;
  run_case(programs, true, runs, index, dir);
  run_case(programs, false, runs, index, dir);
  for (const pid_t pid : busy) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
