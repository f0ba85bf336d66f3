/*
 * Runs a program as a child process for tests. Its standard input reads from /dev/null, its
 * standard error goes to a file, and its standard output comes through a pipe that the test
 * collects in out_. wait_for_line and wait_for_output read more output until a whole line matches
 * or a predicate holds, within a deadline. send delivers a signal, and wait collects the exit
 * status or ending signal. cpu_time and peak_resident_bytes read the child's /proc entries, which
 * exist only until it is reaped. The destructor kills and reaps a child not yet reaped.
 */
#include "trellic/recorder-bridge/testing/background_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace trellic_recorder_bridge::testing {

BackgroundProgram::BackgroundProgram(const std::vector<std::string>& argv, const std::string& err_path) {
  int pipe_fds[2];
  // O_CLOEXEC keeps both pipe ends out of the exec'ed program; dup2 onto descriptor 1 gives it a
  // copy without that flag.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<char*> args;
  // The pointers point into argv's strings, which outlive the fork and execv. execv takes a
  // non-const array but leaves the strings unchanged.
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int null_in = ::open("/dev/null", O_RDONLY);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Exit status 127 marks a child that could not open its descriptors or could not exec the
    // program.
    if (null_in < 0 || err < 0) ::_exit(127);
    ::dup2(null_in, 0);
    ::dup2(pipe_fds[1], 1);
    ::dup2(err, 2);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  // The parent's write end is closed above, so read on this end returns 0 once every holder of the
  // child's stdout has exited. read_some reports that as false.
  out_fd_ = pipe_fds[0];
}

BackgroundProgram::~BackgroundProgram() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
}

bool BackgroundProgram::read_some(std::chrono::milliseconds timeout) {
  pollfd fd{.fd = out_fd_, .events = POLLIN, .revents = 0};
  // A timeout or a poll error counts as true, that is, still open. Only end of file or a failed
  // read returns false.
  if (::poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) return true;
  char buffer[4096];
  const ssize_t n = ::read(out_fd_, buffer, sizeof buffer);
  if (n <= 0) return false;
  out_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

bool BackgroundProgram::wait_for_line(const std::string& line, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // lines_seen_ is the offset just past the last newline examined, so each whole line is
    // compared once across calls. A partial last line waits for more output.
    for (std::size_t end; (end = out_.find('\n', lines_seen_)) != std::string::npos;) {
      const bool found = out_.compare(lines_seen_, end - lines_seen_, line) == 0;
      lines_seen_ = end + 1;
      if (found) return true;
    }
    // The time left is cut to whole milliseconds, so less than 1 ms left counts as run out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !read_some(left)) return false;
  }
}

bool BackgroundProgram::wait_for_output(const std::function<bool(const std::string&)>& done,
                                        std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done(out_)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !read_some(left)) return false;
  }
  return true;
}

void BackgroundProgram::send(int signal_number) { ::kill(pid_, signal_number); }

std::optional<Ending> BackgroundProgram::wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Output is read in 50 ms steps until end of file or the deadline, so a child that writes while
  // exiting is not stuck on a full pipe.
  while (read_some(std::chrono::milliseconds(50))) {
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  for (;;) {
    int raw = 0;
    // WNOHANG with 20 ms sleeps keeps the wait within the deadline. pid_ becomes -1 once the child
    // is reaped, so the destructor neither kills nor waits again.
    const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      pid_ = -1;
      if (WIFSIGNALED(raw)) return Ending{.status = -1, .signal = WTERMSIG(raw)};
      return Ending{.status = WEXITSTATUS(raw), .signal = 0};
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::chrono::milliseconds BackgroundProgram::cpu_time() const {
  std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The fields after the command's name, which ends with the last ')': the
  // 12th and 13th of them are the user and system time in clock ticks.
  const auto name_end = line.rfind(')');
  if (name_end == std::string::npos) return {};
  std::istringstream fields(line.substr(name_end + 2));
  std::string field;
  std::uint64_t ticks = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i >= 12) ticks += std::stoull(field);
  }
  // Ticks become milliseconds at the system's tick rate: 250 ticks at 100 per second give 2500 ms.
  return std::chrono::milliseconds(ticks * 1000 / static_cast<std::uint64_t>(::sysconf(_SC_CLK_TCK)));
}

std::uint64_t BackgroundProgram::peak_resident_bytes() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The value after VmHWM: is the resident high-water mark in kB, with leading spaces that
    // stoull skips. 0 when no such line is read.
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;  // in kB
  }
  return 0;
}

}  // namespace trellic_recorder_bridge::testing
