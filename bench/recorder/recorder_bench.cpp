// Generates two large recordings in a temporary directory, one of mixed frame
// sizes and one of 100-byte frames, and prints how fast each is written
// through a recording session, read with the recording reader, listed by
// `trellic-replay dump` and `inspect`, and read by `cat`, with the time
// beside cat's and the largest resident memory of each program (never below
// the few MB of this program, which a child starts on); inspect is also fed
// through a pipe.
//
//   recorder_bench [MEGABYTES]    (default 1024)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "trellic/recorder/reader.hpp"
#include "trellic/recorder/session.hpp"
#include "trellic/recorder/sink.hpp"

extern char** environ;

namespace {

using namespace trellic_recorder;
using Clock = std::chrono::steady_clock;

double seconds_of(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best of three runs, so a cold cache or a busy moment does not count.
double best_of_three(const std::function<void()>& work) {
  double best = seconds_of(work);
  for (int i = 0; i < 2; ++i) best = std::min(best, seconds_of(work));
  return best;
}

struct Run {
  double seconds = 0;
  double max_rss_mb = 0;
};

// Runs a program with its standard output sent to /dev/null: its time and
// its largest resident memory (of it and the processes it waited for).
Run run_quietly(const std::vector<std::string>& args) {
  // The child starts on this process's memory until it execs, and keeps its
  // peak: the peak is reset first, so a recording held here does not count.
  std::ofstream("/proc/self/clear_refs") << "5";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(1);
  }
  return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

// The fastest of five runs of each program, the programs taking turns within
// each round: a busy moment of the machine then weighs on all of them alike
// rather than on whichever ran during it.
std::vector<Run> best_runs(const std::vector<std::vector<std::string>>& programs) {
  std::vector<Run> best(programs.size());
  for (int round = 0; round < 5; ++round) {
    for (std::size_t i = 0; i < programs.size(); ++i) {
      const Run run = run_quietly(programs[i]);
      if (round == 0 || run.seconds < best[i].seconds) best[i] = run;
    }
  }
  return best;
}

// Frame sizes: mostly small messages with now and then a scan-sized one, or
// 100-byte frames only.
enum class Sizes { Mixed, Small };

std::uint64_t write_recording(const std::string& path, std::uint64_t target_bytes, Sizes sizes) {
  const format::Header header{.participants = {{.name = "recorder-bridge"}},
                              .topics = {{.name = "chatter", .type_name = "std_msgs::msg::String"},
                                         {.name = "scan", .type_name = "sensor_msgs::msg::LaserScan"}}};
  auto file = sink::FileSink::create(path);
  if (!file) {
    std::fprintf(stderr, "create %s: %s\n", path.c_str(), file.error().message.c_str());
    std::exit(1);
  }
  // Batched as the recorder bridge batches.
  session::RecordingSession recording(writer::RecordWriter(std::move(*file), 1024 * 1024), header);
  const session::TopicKey topics[] = {{"chatter", "std_msgs::msg::String"}, {"scan", "sensor_msgs::msg::LaserScan"}};
  std::mt19937_64 random(7);
  std::int64_t now = 0;
  while (recording.stats().bytes < target_bytes) {
    // Mostly small messages, now and then a scan-sized one.
    const std::size_t size =
        sizes == Sizes::Small ? 100 : random() % 8 == 0 ? 4096 + random() % 8192 : random() % 512;
    now += 1000 + static_cast<std::int64_t>(random() % 100000);
    auto recorded = recording.record(topics[size > 512 ? 1 : 0], format::Guid{}, format::SampleKind::Alive, now,
                                     std::vector<std::uint8_t>(size, static_cast<std::uint8_t>(now)));
    if (!recorded) {
      std::fprintf(stderr, "record: %s\n", recorded.error().message().c_str());
      std::exit(1);
    }
  }
  if (!recording.flush()) std::exit(1);
  return recording.stats().recorded;
}

std::uint64_t read_all_frames(const std::vector<std::uint8_t>& bytes) {
  reader::RecordReader reader(bytes);
  if (!reader.parse_header()) std::exit(1);
  std::uint64_t frames = 0;
  while (true) {
    auto frame = reader.next_frame_view();
    if (!frame) std::exit(1);
    if (!*frame) return frames;
    ++frames;
  }
}

void measure(const std::string& dir, const char* name, std::uint64_t megabytes, Sizes sizes) {
  const std::string path = dir + "/" + name + ".trlcrec";
  std::uint64_t frames = 0;
  const double write_seconds = seconds_of([&] { frames = write_recording(path, megabytes << 20, sizes); });
  const double size_mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;

  run_quietly({"cat", path});  // warms the page cache for every reader below
  const std::vector<Run> runs = best_runs({{"cat", path},
                                           {REPLAY_PATH, "dump", path},
                                           {REPLAY_PATH, "inspect", path},
                                           {"sh", "-c", "cat \"$1\" | \"$0\" inspect /dev/stdin", REPLAY_PATH, path}});
  const Run& cat = runs[0];
  const Run& dump = runs[1];
  const Run& inspect = runs[2];
  const Run& piped = runs[3];

  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::uint64_t frames_read = 0;
  const double reader_seconds = best_of_three([&] { frames_read = read_all_frames(bytes); });
  if (frames_read != frames) {
    std::fprintf(stderr, "read %llu frames of %llu\n", static_cast<unsigned long long>(frames_read),
                 static_cast<unsigned long long>(frames));
    std::exit(1);
  }
  std::filesystem::remove(path);

  std::printf("\n%s: %.1f MB, %llu frames\n", name, size_mb, static_cast<unsigned long long>(frames));
  std::printf("%-40s %9s %9s %11s %11s\n", "what", "seconds", "MB/s", "cat's speed", "max RSS MB");
  auto row = [&](const char* what, double seconds, double rss_mb) {
    std::printf("%-40s %9.3f %9.1f %10.2fx", what, seconds, size_mb / seconds, cat.seconds / seconds);
    if (rss_mb > 0) std::printf(" %11.1f", rss_mb);
    std::printf("\n");
  };
  row("session record (file sink)", write_seconds, 0);
  row("cat > /dev/null", cat.seconds, cat.max_rss_mb);
  row("trellic-replay dump > /dev/null", dump.seconds, dump.max_rss_mb);
  row("trellic-replay inspect", inspect.seconds, inspect.max_rss_mb);
  row("cat | trellic-replay inspect /dev/stdin", piped.seconds, piped.max_rss_mb);
  row("reader over memory (no file I/O)", reader_seconds, 0);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  char dir_template[] = "/tmp/trellic-recorder-bench-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  std::printf("%llu MB per recording, the page cache warm; programs: the best of five runs taken in turns, "
              "the reader in this process: the best of three\n",
              static_cast<unsigned long long>(megabytes));
  measure(dir_template, "100-byte frames", megabytes, Sizes::Small);
  measure(dir_template, "mixed frames", megabytes, Sizes::Mixed);
  std::filesystem::remove_all(dir_template);
  return 0;
}
