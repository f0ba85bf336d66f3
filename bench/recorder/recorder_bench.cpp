// Generates a large recording in a temporary directory and prints how fast it
// is written through a recording session, read with the recording reader,
// listed by `trellic-replay dump` and `inspect`, and read by `cat`, in MB/s.
//
//   recorder_bench [MEGABYTES]    (default 256)
#include <fcntl.h>
#include <spawn.h>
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

#include "crates/recorder/src/reader.hpp"
#include "crates/recorder/src/session.hpp"
#include "crates/recorder/src/sink.hpp"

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

// Runs a program with its standard output sent to /dev/null.
void run_quietly(const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0]);
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "%s failed\n", argv[0]);
    std::exit(1);
  }
}

std::uint64_t write_recording(const std::string& path, std::uint64_t target_bytes) {
  const format::Header header{.participants = {{.name = "recorder-bridge"}},
                              .topics = {{.name = "chatter", .type_name = "std_msgs::msg::String"},
                                         {.name = "scan", .type_name = "sensor_msgs::msg::LaserScan"}}};
  auto file = sink::FileSink::create(path);
  if (!file) {
    std::fprintf(stderr, "create %s: %s\n", path.c_str(), file.error().message.c_str());
    std::exit(1);
  }
  session::RecordingSession recording(writer::RecordWriter(std::move(*file)), header);
  const session::TopicKey topics[] = {{"chatter", "std_msgs::msg::String"}, {"scan", "sensor_msgs::msg::LaserScan"}};
  std::mt19937_64 random(7);
  std::int64_t now = 0;
  while (recording.stats().bytes < target_bytes) {
    // Mostly small messages, now and then a scan-sized one.
    const std::size_t size = random() % 8 == 0 ? 4096 + random() % 8192 : random() % 512;
    now += 1000 + static_cast<std::int64_t>(random() % 100000);
    auto recorded = recording.record(topics[size > 512 ? 1 : 0], format::Guid{}, format::SampleKind::Alive, now,
                                     std::vector<std::uint8_t>(size, static_cast<std::uint8_t>(now)));
    if (!recorded) {
      std::fprintf(stderr, "record: %s\n", recorded.error().message().c_str());
      std::exit(1);
    }
  }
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

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256;
  char dir_template[] = "/tmp/trellic-recorder-bench-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string path = std::string(dir_template) + "/bench.trlcrec";

  std::uint64_t frames = 0;
  const double write_seconds = seconds_of([&] { frames = write_recording(path, megabytes << 20); });
  const double size_mb = static_cast<double>(std::filesystem::file_size(path)) / 1e6;

  run_quietly({"cat", path});  // warms the page cache for every reader below
  const double cat_seconds = best_of_three([&] { run_quietly({"cat", path}); });
  const double dump_seconds = best_of_three([&] { run_quietly({REPLAY_PATH, "dump", path}); });
  const double inspect_seconds = best_of_three([&] { run_quietly({REPLAY_PATH, "inspect", path}); });

  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::uint64_t frames_read = 0;
  const double reader_seconds = best_of_three([&] { frames_read = read_all_frames(bytes); });
  if (frames_read != frames) {
    std::fprintf(stderr, "read %llu frames of %llu\n", static_cast<unsigned long long>(frames_read),
                 static_cast<unsigned long long>(frames));
    return 1;
  }
  std::filesystem::remove_all(dir_template);

  std::printf("recording: %.1f MB, %llu frames\n", size_mb, static_cast<unsigned long long>(frames));
  std::printf("%-34s %10s %10s\n", "what", "seconds", "MB/s");
  auto row = [&](const char* what, double seconds) {
    std::printf("%-34s %10.3f %10.1f\n", what, seconds, size_mb / seconds);
  };
  row("session record (file sink)", write_seconds);
  row("cat > /dev/null", cat_seconds);
  row("trellic-replay dump > /dev/null", dump_seconds);
  row("trellic-replay inspect", inspect_seconds);
  row("reader over memory (no file I/O)", reader_seconds);
  return 0;
}
