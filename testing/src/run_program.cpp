/*
 * Runs a child over three pipes. It forks, rewires the child's standard streams to the pipes and
 * execs the program with the parent's environment plus extra entries. The parent feeds the input
 * and collects both outputs in one poll loop under a single deadline. The loop ends when both
 * output pipes are closed, or at the deadline, where the child is killed; either way the child is
 * then reaped so its exit status or signal can be recorded.
 */
#include "trellic/testing/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace trellic_testing {

namespace {

// Resets fd to -1, so a second close does nothing and the loop's fd >= 0 tests treat the stream as
// finished.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ProgramResult run_program(const std::vector<std::string>& argv, const ProgramOptions& options) {
  if (argv.empty()) throw std::invalid_argument("run_program: empty argv");
  int in_pipe[2], out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the pipe ends out of the executed program; dup2 clears that flag on
  // descriptors 0, 1 and 2, so only those copies survive exec.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("run_program: pipe failed");
  }
  std::vector<std::string> env_strings;
  // Strings and pointer arrays are built before fork, so the child only calls dup2, chdir, exec
  // and _exit; env_ptrs points into env_strings, which must not change afterwards.
  for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
  for (const auto& extra : options.extra_env) env_strings.push_back(extra);
  std::vector<char*> env_ptrs, arg_ptrs;
  for (auto& s : env_strings) env_ptrs.push_back(s.data());
  env_ptrs.push_back(nullptr);
  std::vector<std::string> args = argv;
  for (auto& s : args) arg_ptrs.push_back(s.data());
  arg_ptrs.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("run_program: fork failed");
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // A failed chdir and a failed exec both end the child with 127, so the caller cannot tell them
    // apart from a program that itself returns 127.
    if (options.working_directory && ::chdir(options.working_directory->c_str()) != 0) _exit(127);
    ::execvpe(arg_ptrs[0], arg_ptrs.data(), env_ptrs.data());
    _exit(127);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The parent closes the child's ends first, or the output pipes would never reach end of file;
  // SIGPIPE is then ignored process-wide, so writing to a child that closed its input fails with
  // an error instead of killing the test process.
  int in_fd = in_pipe[1], out_fd = out_pipe[0], err_fd = err_pipe[0];
  ::signal(SIGPIPE, SIG_IGN);

  ProgramResult result;
  std::size_t written = 0;
  // With no input, standard input is closed at once, so the child sees end of file immediately.
  if (options.input.empty()) close_fd(in_fd);
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  while (out_fd >= 0 || err_fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3];
    int n = 0;
    if (out_fd >= 0) fds[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    // Waits at most one second, so with 30000 ms left poll returns within 1000 ms and the deadline
    // is checked again.
    const int ready = ::poll(fds, n, static_cast<int>(std::min<long>(left.count(), 1000)));
    // On EINTR every revents is still 0 from the fresh pollfd array, so the loop simply polls
    // again.
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_fd) {
        const ssize_t w = ::write(in_fd, options.input.data() + written, options.input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        // Partial writes advance written; the input is closed once all of it is sent or a write
        // fails.
        if (w < 0 || written == options.input.size()) close_fd(in_fd);
        continue;
      }
      char buf[65536];
      // A hang-up also sets revents, and the read then returns 0, which closes that stream just
      // like a read error.
      const ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      std::string& sink = fds[i].fd == out_fd ? result.out : result.err;
      if (r > 0) {
        sink.append(buf, static_cast<std::size_t>(r));
      } else {
        if (fds[i].fd == out_fd) close_fd(out_fd); else close_fd(err_fd);
      }
    }
  }
  close_fd(in_fd);
  close_fd(out_fd);
  close_fd(err_fd);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal keeps status -1 and gets its signal number instead.
  if (WIFEXITED(wstatus)) {
    result.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    result.signal = WTERMSIG(wstatus);
  }
  return result;
}

}  // namespace trellic_testing
