// Participants started together, each a process with a writer and a reader
// on one topic through the C interface, as applications start them: each
// waits until its writer is matched with every other participant's reader
// (or with as many as the third argument says), then writes a numbered, time-stamped sample every millisecond for two
// seconds, takes what its reader receives, and ends. Prints per run and
// participant count:
//   - the time from the start until every reader has a sample of every writer;
//   - the worst delay of a writer's first sample at a reader (write to take);
//   - the readers that got a writer's first sample more than 100 ms late, and
//     those that missed any sample written after the wait returned (after a
//     shorter wait, other readers match while the writer writes and are owed
//     only what it writes after their match: they miss none written a second
//     after the wait returned).
// Starts participants, so run it in a namespace of its own:
//   scripts/netns-run build/release/bench/lifecycle/startup_delivery_bench [RUNS [PARTICIPANTS [WAIT_FOR]]]
#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "trellic.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kTopic = "StartTogether";
constexpr auto kWriteFor = 2s;
constexpr auto kReadAfter = 500ms;  // after every writer's last write, for the samples in flight
constexpr auto kReadLimit = 60s;
constexpr std::uint64_t kMatchTimeoutMs = 20000;
constexpr std::int64_t kLateNs = 100'000'000;
constexpr int kMaxParticipants = 32;
// Written a second after the wait returned, when every reader has matched.
constexpr std::int32_t kSettledSeq = 1000;

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

struct Sample {
  std::int32_t writer;
  std::int32_t seq;  // from 1, the first written after the wait returned
  std::int64_t written_ns;
};

// What one reader saw of one writer.
struct Seen {
  std::int32_t first_seq = 0;  // 0: nothing
  std::int32_t count = 0;
  std::int32_t settled_count = 0;  // of those above kSettledSeq
  std::int64_t first_taken_ns = 0;
  std::int64_t first_delay_ns = 0;  // of the first sample taken
};

// What one participant sends back to the bench.
struct Report {
  std::int32_t matched = 0;  // 0 when the wait timed out
  std::int32_t written = 0;
  std::int64_t matched_ns = 0;
  Seen seen[kMaxParticipants];
};

void take_all(TrellicReader* reader, Report& report, int participants) {
  while (true) {
    std::uint8_t* data = nullptr;
    std::uint64_t length = 0;
    if (trellic_reader_take(reader, &data, &length) != TRELLIC_OK || data == nullptr) return;
    if (length == sizeof(Sample)) {
      Sample sample;
      std::memcpy(&sample, data, sizeof sample);
      if (sample.writer >= 0 && sample.writer < participants) {
        Seen& seen = report.seen[sample.writer];
        if (sample.seq > kSettledSeq) ++seen.settled_count;
        if (seen.count++ == 0) {
          seen.first_seq = sample.seq;
          seen.first_taken_ns = now_ns();
          seen.first_delay_ns = seen.first_taken_ns - sample.written_ns;
        }
      }
    }
    if (length > 0) std::free(data);
  }
}

// Shared by the processes of a run: how many have written their last sample.
struct Shared {
  std::atomic<int> done_writing{0};
};

[[noreturn]] void participate(int index, int participants, int wait_for, std::int64_t start_ns, int go_fd,
                              int report_fd, Shared& shared) {
  char go = 0;
  if (read(go_fd, &go, 1) != 1) _exit(2);
  Report report{};
  TrellicRuntime* runtime = trellic_runtime_create(0);
  if (runtime == nullptr) _exit(3);
  TrellicWriter* writer = trellic_writer_create(runtime, kTopic, "Probe", 1);
  TrellicReader* reader = trellic_reader_create(runtime, kTopic, "Probe", 1);
  if (writer == nullptr || reader == nullptr) _exit(4);
  report.matched = trellic_writer_wait_for_matched(writer, wait_for, kMatchTimeoutMs) == TRELLIC_OK;
  report.matched_ns = now_ns() - start_ns;
  const auto stop_writing = Clock::now() + kWriteFor;
  auto next_write = Clock::now();
  std::int32_t seq = 0;
  while (Clock::now() < stop_writing) {
    if (report.matched && Clock::now() >= next_write) {
      const Sample sample{index, ++seq, now_ns()};
      if (trellic_writer_write(writer, reinterpret_cast<const std::uint8_t*>(&sample), sizeof sample) == TRELLIC_OK) {
        report.written = seq;
      }
      next_write += 1ms;
    }
    take_all(reader, report, participants);
    std::this_thread::sleep_for(100us);
  }
  shared.done_writing.fetch_add(1);
  // Every writer's samples are taken: reading goes on until all have written
  // their last one, and a little longer.
  const auto limit = Clock::now() + kReadLimit;
  while (shared.done_writing.load() < participants && Clock::now() < limit) {
    take_all(reader, report, participants);
    std::this_thread::sleep_for(1ms);
  }
  const auto stop_reading = Clock::now() + kReadAfter;
  while (Clock::now() < stop_reading) {
    take_all(reader, report, participants);
    std::this_thread::sleep_for(1ms);
  }
  for (auto& seen : report.seen) {
    if (seen.count > 0) seen.first_taken_ns -= start_ns;
  }
  if (write(report_fd, &report, sizeof report) != static_cast<ssize_t>(sizeof report)) _exit(5);
  trellic_reader_destroy(reader);
  trellic_writer_destroy(writer);
  trellic_runtime_destroy(runtime);
  _exit(0);
}

struct RunFigures {
  bool complete = true;     // every process reported
  double slowest_match_ms = 0;  // the latest return of a match wait, from the start
  double all_have_ms = -1;  // until every reader had a sample of every writer
  double worst_first_delay_ms = 0;
  int late = 0;     // reader-writer pairs whose first sample took over 100 ms
  int missing = 0;  // pairs that missed a sample written after the wait
  int not_matched = 0;
};

// wait_for: the readers each writer waits for, all the others when 0.
RunFigures run_once(int participants, int wait_for) {
  const bool waits_for_all = wait_for == 0 || wait_for >= participants - 1;
  RunFigures figures;
  int go[2];
  if (pipe(go) != 0) std::abort();
  void* mapped = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) std::abort();
  Shared* shared = new (mapped) Shared;
  std::vector<int> report_fds;
  std::vector<pid_t> children;
  const std::int64_t start_ns = now_ns();
  for (int i = 0; i < participants; ++i) {
    int report[2];
    if (pipe(report) != 0) std::abort();
    const pid_t child = fork();
    if (child == 0) {
      close(go[1]);
      close(report[0]);
      participate(i, participants, waits_for_all ? participants - 1 : wait_for, start_ns, go[0], report[1], *shared);
    }
    close(report[1]);
    report_fds.push_back(report[0]);
    children.push_back(child);
  }
  close(go[0]);
  // All start at once: each waits for its byte.
  const std::vector<char> bytes(participants, 'g');
  if (write(go[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
  close(go[1]);

  std::vector<Report> reports(participants);
  for (int i = 0; i < participants; ++i) {
    pollfd readable{report_fds[i], POLLIN, 0};
    const bool ready = poll(&readable, 1, 120000) == 1;
    if (!ready || read(report_fds[i], &reports[i], sizeof(Report)) != static_cast<ssize_t>(sizeof(Report))) {
      figures.complete = false;
    }
    close(report_fds[i]);
  }
  for (const pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
  }
  munmap(mapped, sizeof(Shared));
  if (!figures.complete) return figures;

  std::int64_t all_have_ns = 0;
  for (int r = 0; r < participants; ++r) {
    if (!reports[r].matched) ++figures.not_matched;
    figures.slowest_match_ms = std::max(figures.slowest_match_ms, reports[r].matched_ns / 1e6);
    for (int w = 0; w < participants; ++w) {
      if (w == r) continue;
      const Seen& seen = reports[r].seen[w];
      if (seen.count == 0) {
        all_have_ns = -1;
        if (figures.missing++ < 3) std::printf("  reader %d took nothing of writer %d\n", r, w);
        continue;
      }
      if (all_have_ns >= 0) all_have_ns = std::max(all_have_ns, seen.first_taken_ns);
      figures.worst_first_delay_ms = std::max(figures.worst_first_delay_ms, seen.first_delay_ns / 1e6);
      if (seen.first_delay_ns > kLateNs) ++figures.late;
      const bool missed = waits_for_all ? seen.first_seq != 1 || seen.count < reports[w].written
                                        : seen.settled_count < reports[w].written - kSettledSeq;
      if (missed) {
        if (figures.missing++ < 3) {
          std::printf("  reader %d took writer %d's samples from %d on, %d of %d\n", r, w, seen.first_seq, seen.count,
                      reports[w].written);
        }
      }
    }
  }
  figures.all_have_ms = all_have_ns >= 0 ? all_have_ns / 1e6 : -1;
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  // A second argument runs that many participants only.
  std::vector<int> counts{3, 20};
  if (argc > 2) counts = {std::clamp(std::atoi(argv[2]), 2, kMaxParticipants)};
  // A third makes each writer wait for that many readers only, so that the
  // others match while it writes.
  const int wait_for = argc > 3 ? std::max(1, std::atoi(argv[3])) : 0;
  for (const int participants : counts) {
    std::vector<double> all_have;
    int late_runs = 0;
    for (int run = 1; run <= runs; ++run) {
      const RunFigures figures = run_once(participants, wait_for);
      if (!figures.complete) {
        std::printf("%2d participants, run %2d: a participant did not report\n", participants, run);
        ++late_runs;
        continue;
      }
      std::printf(
          "%2d participants, run %2d: every writer matched after %7.1f ms, every reader has every writer after "
          "%7.1f ms; worst first sample %6.1f ms after its write; late pairs %d, pairs missing samples %d, "
          "writers not matched %d\n",
          participants, run, figures.slowest_match_ms, figures.all_have_ms, figures.worst_first_delay_ms, figures.late,
          figures.missing, figures.not_matched);
      if (figures.all_have_ms >= 0) all_have.push_back(figures.all_have_ms);
      if (figures.late > 0 || figures.missing > 0 || figures.not_matched > 0) ++late_runs;
    }
    std::sort(all_have.begin(), all_have.end());
    std::printf("%2d participants: median until every reader has every writer %.1f ms, worst %.1f ms; "
                "runs with a late, missing or unmatched pair: %d of %d\n",
                participants, all_have.empty() ? -1.0 : all_have[all_have.size() / 2],
                all_have.empty() ? -1.0 : all_have.back(), late_runs, runs);
  }
  return 0;
}
