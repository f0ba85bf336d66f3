/*
 * Spawns a tool with posix_spawnp and collects its output. Both pipes are opened close-on-exec,
 * and the child gets /dev/null as input and the pipes' write ends as output and error. The parent
 * closes its own write ends before draining, so end of file arrives once the child exits. Output
 * past a fixed budget per stream is read but dropped. After draining, the child is reaped: status
 * 0 returns standard output, and anything else a Failed error holding standard error converted
 * lossily to UTF-8.
 */
#include "external_program.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "trellic/foundation/unique_fd.hpp"
#include "trellic/foundation/utf8.hpp"

extern char** environ;

namespace trellic_chaos {

namespace {

// More output than any listing of these tools; the rest is read and discarded.
constexpr std::size_t kOutputBudget = 16 * 1024 * 1024;

using trellic_foundation::unique_fd::UniqueFd;

struct Pipe {
  UniqueFd read_end, write_end;
};

// Returns the errno of a failed pipe2, which becomes a Spawn code, or 0 on success.
int open_pipe(Pipe& pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  pipe.read_end.reset(fds[0]);
  pipe.write_end.reset(fds[1]);
  return 0;
}

// Reads both pipes to their ends, so a child that fills one never blocks.
void drain(Pipe& out_pipe, Pipe& err_pipe, std::string& out, std::string& err) {
  std::array<pollfd, 2> fds{pollfd{out_pipe.read_end.get(), POLLIN, 0}, pollfd{err_pipe.read_end.get(), POLLIN, 0}};
  std::array<std::string*, 2> sinks{&out, &err};
  std::array<char, 4096> buffer;
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    // No timeout: it waits until a stream has data or closes, and poll skips entries whose fd was
    // set to -1.
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      // End of file or a read error takes that stream out of the poll set.
      if (n <= 0) {
        fds[i].fd = -1;
        continue;
      }
      // Room is the budget minus what is held, never below zero: with 100 bytes left and 4096
      // read, only 100 are kept.
      const std::size_t room = kOutputBudget - std::min(kOutputBudget, sinks[i]->size());
      sinks[i]->append(buffer.data(), std::min(room, static_cast<std::size_t>(n)));
    }
  }
}

}  // namespace

std::expected<std::string, BackendError> run_external(std::string_view program, std::span<const std::string> args) {
  const auto spawn_error = [](int code) { return std::unexpected(BackendError{BackendErrorKind::Spawn, code, {}, {}}); };
  Pipe out_pipe, err_pipe;
  if (int code = open_pipe(out_pipe); code != 0) return spawn_error(code);
  if (int code = open_pipe(err_pipe); code != 0) return spawn_error(code);

  const std::string name(program);
  std::vector<char*> argv;
  // argv[0] is the program name itself, followed by the args in order.
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Input from /dev/null means a tool that reads input sees end of file at once instead of waiting
  // on the terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe.write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe.write_end.get(), STDERR_FILENO);
  // The caller may hold SIGINT and SIGTERM blocked; the child starts clean,
  // in a process group of its own, so an interrupt typed at the terminal
  // reaches only this program, which then undoes its change in order.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // Without these flags the mask, default-signal and process-group settings above would not be
  // applied.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, name.c_str(), &actions, &attributes, argv.data(), environ);
  // Both attribute objects are destroyed before the result is checked, so a spawn failure leaks
  // neither.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return spawn_error(spawned);

  // The parent's write ends must close, or drain would never see end of file.
  out_pipe.write_end.reset();
  err_pipe.write_end.reset();
  std::string out, err;
  drain(out_pipe, err_pipe, out, err);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return spawn_error(errno);
  }
  // A child ended by a signal leaves exit_code empty, which the message shows as None.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return out;
  BackendError failed{BackendErrorKind::Failed, 0, {}, trellic_foundation::to_utf8_lossy(err)};
  if (WIFEXITED(status)) failed.exit_code = WEXITSTATUS(status);
  return std::unexpected(std::move(failed));
}

bool effective_user_is_root() { return ::geteuid() == 0; }

}  // namespace trellic_chaos
