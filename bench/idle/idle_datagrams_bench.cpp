// UDP datagrams per second between idle participants: 2 and then 10
// participants in one domain, each in a process of its own with one reader
// on one topic and no writer anywhere, so that all that moves is what the
// participants send to keep each other known. Counted from the namespace's
// UDP counters (/proc/net/snmp) over COUNT_S seconds after WARMUP_S seconds
// of warm-up; ours (a process through the C interface) beside the first peer
// stack's subscriber program (tools/interop/peer, with the configuration the
// interop tests give it). Starts participants, so run it in a namespace of
// its own, where nothing else sends:
//   scripts/netns-run build/release/bench/idle/idle_datagrams_bench [WARMUP_S COUNT_S]
// (default 10 10). Prints one row per stack and participant count.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "peer_process.hpp"
#include "trellic.h"
#include "trellic/testing/run_program.hpp"

namespace {

using namespace std::chrono_literals;

constexpr const char* kTopic = "idle/bench";
// The participant processes outlive the count by this much.
constexpr auto kMargin = 5s;

struct UdpCounters {
  long long received = 0;  // InDatagrams: one for each socket a datagram reached
  long long sent = 0;      // OutDatagrams
};

// The namespace's UDP counters: the "Udp:" header line names the fields of
// the "Udp:" line after it.
UdpCounters udp_counters() {
  std::ifstream snmp("/proc/net/snmp");
  std::vector<std::string> names;
  UdpCounters counters;
  for (std::string line; std::getline(snmp, line);) {
    if (line.rfind("Udp: ", 0) != 0) continue;
    std::istringstream fields(line.substr(5));
    if (names.empty()) {
      for (std::string name; fields >> name;) names.push_back(name);
      continue;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      long long value = 0;
      fields >> value;
      if (names[i] == "InDatagrams") counters.received = value;
      if (names[i] == "OutDatagrams") counters.sent = value;
    }
    break;
  }
  return counters;
}

// Our idle participant: a runtime with one reader, for `lifetime`.
int idle_participant(std::chrono::milliseconds lifetime) {
  TrellicRuntime* runtime = trellic_runtime_create(0);
  if (runtime == nullptr) return std::fprintf(stderr, "runtime_create failed\n"), 1;
  TrellicReader* reader = trellic_reader_create(runtime, kTopic, "Idle", 1);
  if (reader == nullptr) return std::fprintf(stderr, "reader_create failed\n"), 1;
  std::this_thread::sleep_for(lifetime);
  trellic_reader_destroy(reader);
  trellic_runtime_destroy(runtime);
  return 0;
}

struct Figures {
  double sent_per_s;
  double received_per_s;
};

// Counts over `count` after `warmup`, from the moment `start` has started
// every participant; `finish` then waits for them to end.
template <typename Start, typename Finish>
Figures measure(Start start, Finish finish, std::chrono::seconds warmup, std::chrono::seconds count) {
  start();
  std::this_thread::sleep_for(warmup);
  const UdpCounters before = udp_counters();
  std::this_thread::sleep_for(count);
  const UdpCounters after = udp_counters();
  finish();
  const double seconds = static_cast<double>(count.count());
  return {static_cast<double>(after.sent - before.sent) / seconds,
          static_cast<double>(after.received - before.received) / seconds};
}

Figures measure_ours(int participants, std::chrono::seconds warmup, std::chrono::seconds count) {
  const auto lifetime = std::chrono::duration_cast<std::chrono::milliseconds>(warmup + count + kMargin);
  std::vector<std::future<trellic_testing::ProgramResult>> processes;
  return measure(
      [&] {
        for (int i = 0; i < participants; ++i) {
          processes.push_back(std::async(std::launch::async, [lifetime] {
            return trellic_testing::run_program({"/proc/self/exe", "participant", std::to_string(lifetime.count())},
                                                {.timeout = lifetime + 20s});
          }));
        }
      },
      [&] {
        for (auto& process : processes) {
          const auto ended = process.get();
          if (ended.status != 0) std::fprintf(stderr, "a participant failed: %s", ended.err.c_str());
        }
      },
      warmup, count);
}

Figures measure_peer(int participants, std::chrono::seconds warmup, std::chrono::seconds count) {
  const auto lifetime = std::chrono::duration_cast<std::chrono::milliseconds>(warmup + count + kMargin);
  std::vector<std::unique_ptr<trellic_interop::PeerProcess>> processes;
  return measure(
      [&] {
        // A subscriber that waits for one sample that never comes.
        for (int i = 0; i < participants; ++i) {
          processes.push_back(std::make_unique<trellic_interop::PeerProcess>(
              trellic_interop::first_peer(),
              std::vector<std::string>{"subscribe", kTopic, "1", std::to_string(lifetime.count())}, lifetime + 20s));
        }
        for (const auto& process : processes) {
          if (!process->wait_ready(10s)) std::fprintf(stderr, "a peer participant did not start\n");
        }
      },
      [&] {
        for (auto& process : processes) (void)process->finish();
      },
      warmup, count);
}

}  // namespace

int main(int argc, char** argv) {
  // The participant processes that the bench starts of itself.
  if (argc == 3 && std::string(argv[1]) == "participant") {
    return idle_participant(std::chrono::milliseconds(std::strtoll(argv[2], nullptr, 10)));
  }
  if (argc != 1 && argc != 3) {
    std::fprintf(stderr, "usage: idle_datagrams_bench [WARMUP_S COUNT_S]\n");
    return 2;
  }
  const std::chrono::seconds warmup(argc == 3 ? std::strtoll(argv[1], nullptr, 10) : 10);
  const std::chrono::seconds count(argc == 3 ? std::strtoll(argv[2], nullptr, 10) : 10);
  if (warmup.count() < 0 || count.count() <= 0) {
    std::fprintf(stderr, "idle_datagrams_bench: WARMUP_S >= 0 and COUNT_S > 0\n");
    return 2;
  }
  const bool peer = trellic_interop::peer_available();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each row as soon as it is measured
  std::printf("idle participants, one reader each, one process each; UDP datagrams per second over %llds after "
              "%llds\n",
              static_cast<long long>(count.count()), static_cast<long long>(warmup.count()));
  std::printf("%-12s %6s %12s %12s\n", "stack", "count", "sent/s", "received/s");
  for (const int participants : {2, 10}) {
    const Figures ours = measure_ours(participants, warmup, count);
    std::printf("%-12s %6d %12.1f %12.1f\n", "trellic", participants, ours.sent_per_s, ours.received_per_s);
    if (!peer) {
      std::printf("%-12s %6d %12s %12s\n", "peer", participants, "-", "-");
      continue;
    }
    const Figures theirs = measure_peer(participants, warmup, count);
    std::printf("%-12s %6d %12.1f %12.1f\n", "peer", participants, theirs.sent_per_s, theirs.received_per_s);
  }
  if (!peer) std::printf("(%s)\n", trellic_interop::kPeerMissing);
  return 0;
}
