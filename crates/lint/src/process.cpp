/*
 * Runs a child program through posix_spawnp, with /dev/null as its input and its stdout and stderr
 * collected through two pipes. The parent polls both read ends until each reaches end of file,
 * enforcing a byte budget per stream. It then reaps the child with wait_for and turns the wait
 * status into a CapturedRun. Start failures, overflowing output, and poll or wait failures come
 * back as RunError kinds.
 */
#include "process.hpp"

#include "trellic/foundation/unique_fd.hpp"
#include "display_text.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace trellic_lint::process {
namespace {

using trellic_foundation::unique_fd::UniqueFd;

bool make_pipe(UniqueFd& read_end, UniqueFd& write_end) {
  int fds[2];
  // O_CLOEXEC keeps the pipe ends out of the child, except the two that dup2 places on stdout and
  // stderr, which lose the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end.reset(fds[0]);
  write_end.reset(fds[1]);
  return true;
}

std::expected<int, int> wait_for(pid_t pid) {
  int status = 0;
  // A wait interrupted by a signal is retried rather than reported as a failure.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errno);
  }
  return status;
}

}  // namespace

std::expected<CapturedRun, RunError> run_captured(const std::string& program,
                                                  const std::vector<std::string>& arguments,
                                                  std::size_t output_budget) {
  UniqueFd out_read, out_write, err_read, err_write;
  if (!make_pipe(out_read, out_write) || !make_pipe(err_read, err_write)) {
    return std::unexpected(RunError{RunErrorKind::Start, system_error(errno)});
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_write.get(), STDERR_FILENO);

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  // posix_spawnp returns its error number instead of setting errno, so that value is the one
  // reported.
  const int spawn_error = ::posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copies of the write ends must close here, or the reads below would never see end
  // of file after the child exits.
  out_write.reset();
  err_write.reset();
  if (spawn_error != 0) return std::unexpected(RunError{RunErrorKind::Start, system_error(spawn_error)});

  CapturedRun run;
  bool too_large = false;
  bool poll_failed = false;
  std::array<pollfd, 2> fds{pollfd{out_read.get(), POLLIN, 0}, pollfd{err_read.get(), POLLIN, 0}};
  std::array<std::string*, 2> sinks{&run.out, &run.err};
  std::array<char, 65536> buffer;
  int open_streams = 2;
  while (open_streams > 0 && !too_large) {
    // A timeout of -1 waits without limit; the loop ends only when both streams close, the budget
    // is exceeded, or poll fails.
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      poll_failed = true;
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        // End of file or a read error retires the stream, and poll ignores a negative fd from then
        // on.
        fds[i].fd = -1;
        --open_streams;
        continue;
      }
      // The check comes before appending. With a budget of 100, 90 bytes held and 20 read, the
      // total of 110 exceeds the budget and the chunk is discarded.
      if (sinks[i]->size() + static_cast<std::size_t>(got) > output_budget) {
        too_large = true;
        break;
      }
      sinks[i]->append(buffer.data(), static_cast<std::size_t>(got));
    }
  }
  // A child that cannot be read any more could block on a full pipe.
  if (too_large || poll_failed) ::kill(pid, SIGKILL);
  // The child is always reaped, also after SIGKILL, before any result is returned.
  const auto status = wait_for(pid);
  if (too_large) {
    return std::unexpected(RunError{RunErrorKind::OutputTooLarge,
                                    "it printed more than " + std::to_string(output_budget) + " bytes"});
  }
  if (poll_failed) return std::unexpected(RunError{RunErrorKind::Wait, "cannot read its output"});
  if (!status) return std::unexpected(RunError{RunErrorKind::Wait, system_error(status.error())});
  run.exited_normally = WIFEXITED(*status);
  // A child ended by a signal gets exit_status 0, so callers must test exited_normally or
  // succeeded().
  run.exit_status = run.exited_normally ? WEXITSTATUS(*status) : 0;
  return run;
}

}  // namespace trellic_lint::process
