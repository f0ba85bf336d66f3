/*
 * Runs the dashboard program as a child process for black-box tests. start spawns it with stdin
 * from /dev/null and stdout and stderr sent to fresh temporary files. out, err and wait_for_output
 * read those files back by polling. running reaps the child without blocking; the destructor kills
 * and reaps it if still unreaped, then removes both files. start_dashboard picks free loopback
 * ports and waits for the listening line.
 */
#include "dashboard_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "trellic/monitor/testing/support/raw_http_client.hpp"

extern char** environ;

namespace trellic_dashboard_testing {

namespace {

// mkstemp creates the file under a unique name. The descriptor is closed at once because the child
// reopens the path by name.
std::string temp_path(const char* what) {
  std::string pattern = std::string("/tmp/trellic-dashboard-") + what + "-XXXXXX";
  const int fd = ::mkstemp(pattern.data());
  if (fd >= 0) ::close(fd);
  return pattern;
}

// Reads the whole file on each call; if the file cannot be opened, the result is empty.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::unique_ptr<DashboardProcess> DashboardProcess::start(const std::string& program,
                                                          const std::vector<std::string>& args) {
  const std::string out_path = temp_path("out");
  const std::string err_path = temp_path("err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // O_TRUNC without O_CREAT needs the files that temp_path already created.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_TRUNC, 0);
  // argv points into program and args, which only need to stay valid during the posix_spawn call.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // program is used as a path, not looked up on PATH, and the child gets the parent's environment.
  const int failed = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return nullptr;
  return std::unique_ptr<DashboardProcess>(new DashboardProcess(pid, out_path, err_path));
}

// SIGKILL then a blocking waitpid leaves no zombie. This is skipped when running() has already
// reaped the child.
DashboardProcess::~DashboardProcess() {
  if (!reaped_) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::unlink(out_path_.c_str());
  ::unlink(err_path_.c_str());
}

std::string DashboardProcess::out() const { return read_file(out_path_); }
std::string DashboardProcess::err() const { return read_file(err_path_); }

// Polls every 20 ms until the deadline, then checks once more, so output that arrives just before
// the deadline still counts.
bool DashboardProcess::wait_for_output(const std::string& text, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (out().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return out().find(text) != std::string::npos;
}

// With WNOHANG, waitpid returns this pid only once the child has exited. reaped_ then stays true,
// so no later call waits on the pid again.
bool DashboardProcess::running() {
  if (reaped_) return false;
  if (::waitpid(pid_, nullptr, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

// free_tcp_port gives a port that is free only at that moment, so another process may take it
// before the dashboard binds. A bind that fails shows as no listening line within 10 seconds. The
// next of three attempts then picks new ports, and the old process is killed when running goes out
// of scope. A spawn failure returns at once with a null process.
RunningDashboard start_dashboard(const std::string& program, bool demo, bool sidecar) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    RunningDashboard running;
    running.port = trellic_monitor_testing::free_tcp_port();
    std::vector<std::string> args = {"--bind", "127.0.0.1:" + std::to_string(running.port)};
    if (sidecar) {
      running.sidecar_port = trellic_monitor_testing::free_tcp_port();
      args.insert(args.end(), {"--prometheus", "127.0.0.1:" + std::to_string(running.sidecar_port)});
    }
    if (demo) args.push_back("--demo");
    running.process = DashboardProcess::start(program, args);
    if (running.process == nullptr) return running;
    // The trailing slash and newline make sure only a complete line matches.
    const std::string line = "listening on http://127.0.0.1:" + std::to_string(running.port) + "/\n";
    if (running.process->wait_for_output(line, std::chrono::seconds(10))) return running;
  }
  return {};
}

}  // namespace trellic_dashboard_testing
