// How long a recording participant takes to hear a new publisher on a topic
// that forged participants have crowded with publications, and what matching
// costs its metatraffic thread. For 0, 2,560 and 5,120 cached publications
// (20 participants announcing 0, 128 or 256 each, all matched by the
// recording reader), prints the time the flood took to be cached and matched,
// then the time from a real publisher's start until the reader takes its
// first sample, and the processor time of the metatraffic thread in both.
// Starts participants, so run it in a namespace of its own:
//   scripts/netns-run build/release/bench/lifecycle/matching_bench
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "trellic/dcps/testing/forged_participant.hpp"
#include "trellic/dcps/runtime/runtime.hpp"

namespace {

using namespace std::chrono_literals;
using namespace trellic_dcps::runtime;
using trellic_dcps::testing::ForgedParticipant;
using Clock = std::chrono::steady_clock;

constexpr const char* kTopic = "Recorded";
constexpr int kForgedParticipants = 20;
constexpr auto kLimit = 120s;

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The thread ids of this process's threads with that name.
std::vector<std::string> threads_named(const std::string& name) {
  std::vector<std::string> ids;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return ids;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string found;
    if (std::getline(comm, found) && found == name) ids.emplace_back(entry->d_name);
  }
  closedir(tasks);
  return ids;
}

// User and system time of the threads, in milliseconds.
double cpu_ms(const std::vector<std::string>& ids) {
  const double tick_ms = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  double total = 0;
  for (const auto& id : ids) {
    std::ifstream stat("/proc/self/task/" + id + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // Fields after the parenthesised name: state is field 3, utime 14, stime 15.
    std::size_t at = line.rfind(')');
    if (at == std::string::npos) continue;
    std::vector<std::string> fields;
    std::string field;
    for (std::size_t i = at + 2; i <= line.size(); ++i) {
      if (i == line.size() || line[i] == ' ') {
        fields.push_back(field);
        field.clear();
      } else {
        field += line[i];
      }
    }
    if (fields.size() > 12) total += (std::stod(fields[11]) + std::stod(fields[12])) * tick_ms;
  }
  return total;
}

template <typename Done>
bool wait_for(Done done) {
  const auto deadline = Clock::now() + kLimit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

GuidPrefix prefix_of(std::uint8_t tag, int run) {
  return GuidPrefix{{tag, static_cast<std::uint8_t>(run), 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
}

bool run(int per_participant, int index) {
  RuntimeConfig config;
  config.lease_duration = {60, 0};
  auto recorder = DcpsRuntime::start(0, prefix_of(0xA0, index), config);
  if (!recorder) return false;
  UserReaderConfig reader_config;
  reader_config.topic_name = kTopic;
  reader_config.type_name = "Probe";
  auto registered = (*recorder)->register_user_reader(reader_config);
  if (!registered) return false;
  auto& [reader, samples] = *registered;
  const auto metatraffic = threads_named("trlc-recv-meta");

  const auto flood_started = Clock::now();
  std::vector<std::unique_ptr<ForgedParticipant>> forged;
  for (int n = 1; n <= kForgedParticipants; ++n) {
    forged.push_back(std::make_unique<ForgedParticipant>(static_cast<std::uint8_t>(n), **recorder));
    forged.back()->announce_participant();
  }
  if (!wait_for([&] { return (*recorder)->discovered_participants().size() == kForgedParticipants; })) return false;
  for (int key = 1; key <= per_participant; ++key) {
    for (auto& participant : forged) participant->announce(participant->publication(static_cast<std::uint16_t>(key), kTopic));
  }
  const std::size_t flood = static_cast<std::size_t>(per_participant) * kForgedParticipants;
  const bool cached = wait_for([&] { return (*recorder)->user_reader_matched_count(reader) == flood; });
  const double flood_ms = milliseconds(Clock::now() - flood_started);
  const double flood_cpu = cpu_ms(metatraffic);

  const auto publisher_started = Clock::now();
  auto publisher = DcpsRuntime::start(0, prefix_of(0xB0, index), config);
  if (!publisher) return false;
  UserWriterConfig writer_config;
  writer_config.topic_name = kTopic;
  writer_config.type_name = "Probe";
  const auto writer = (*publisher)->register_user_writer(writer_config);
  if (!writer) return false;
  const std::vector<std::uint8_t> payload{1, 2, 3, 4};
  bool heard = false;
  const bool recorded = wait_for([&] {
    (void)(*publisher)->write_user_sample(*writer, payload);
    while (auto sample = samples.try_recv()) {
      if (std::holds_alternative<UserSample::Data>(sample->value)) heard = true;
    }
    return heard;
  });
  const double record_ms = milliseconds(Clock::now() - publisher_started);
  const double record_cpu = cpu_ms(metatraffic) - flood_cpu;
  std::printf("%5zu cached publications on the topic: %s in %8.1f ms (metatraffic thread %7.1f ms of CPU); "
              "new publisher %s %7.1f ms after its start (metatraffic thread %6.1f ms of CPU)\n",
              flood, cached ? "cached and matched" : "NOT all matched", flood_ms, flood_cpu,
              recorded ? "recorded" : "NOT recorded", record_ms, record_cpu);
  return cached && recorded;
}

}  // namespace

int main() {
  int index = 0;
  bool all = true;
  for (const int per_participant : {0, 128, 256}) all = run(per_participant, ++index) && all;
  return all ? 0 : 1;
}
