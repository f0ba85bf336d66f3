#pragma once

// A program that a test starts and talks to while it runs: its standard
// output comes through a pipe and is read line by line with a time limit,
// signals go to it, and its end is awaited with a time limit too. A program
// still running when the object goes is killed.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace trellic_recorder_bridge::testing {

struct Ending {
  int status = -1;  // exit status, or -1 when a signal ended it
  int signal = 0;
};

class BackgroundProgram {
 public:
  // Standard error goes to `err_path`; standard input is empty.
  BackgroundProgram(const std::vector<std::string>& argv, const std::string& err_path);
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;
  ~BackgroundProgram();

  // Reads standard output until a line equal to `line` has come; false when
  // the output ends or `timeout` passes first.
  bool wait_for_line(const std::string& line, std::chrono::milliseconds timeout);
  // Reads standard output until `done` holds for all of it read so far;
  // false when the output ends or `timeout` passes first.
  bool wait_for_output(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout);
  void send(int signal_number);
  // Waits up to `timeout` for the end, reading the rest of the output; none
  // when it is still running then.
  std::optional<Ending> wait(std::chrono::milliseconds timeout);
  // Everything read from standard output so far.
  const std::string& out() const { return out_; }
  // Its process id; -1 once it has ended.
  pid_t pid() const { return pid_; }
  // What /proc says of it while it runs: the processor time it has used,
  // user and system together, and its peak resident memory (VmHWM) in
  // bytes; zero once it has ended.
  std::chrono::milliseconds cpu_time() const;
  std::uint64_t peak_resident_bytes() const;

 private:
  // Reads what is there within `timeout`; false at the end of the output.
  bool read_some(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string out_;
  std::size_t lines_seen_ = 0;  // bytes of out_ already matched against
};

}  // namespace trellic_recorder_bridge::testing
