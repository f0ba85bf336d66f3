/*
 * Turns the test's network namespace into a two-interface host and runs programs as another user.
 * Each `ip` call and each check goes through run_program with a 10 s limit, and only exit status 0
 * counts as success. add_second_interface acts only when this process's network namespace differs
 * from that of pid 1. It then creates the veth pair d0/d1 unless d0 already exists, gives d0 its
 * address and brings both ends up. as_other_user builds a setpriv prefix found on PATH, which
 * other_user_can_run uses to test each program as that user.
 */
#include "two_interface_host.hpp"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>

#include "peer_process.hpp"
#include "trellic/testing/run_program.hpp"

namespace trellic_interop {

namespace {

// The network namespace a process is in; empty when it cannot be read.
std::string network_namespace_of(const std::string& pid) {
  std::error_code error;
  // /proc/<pid>/ns/net is a symlink whose target names the namespace, so equal targets mean two
  // processes share one.
  const auto link = std::filesystem::read_symlink("/proc/" + pid + "/ns/net", error);
  return error ? std::string() : link.string();
}

bool succeeds(const std::vector<std::string>& argv) {
  trellic_testing::ProgramOptions options;
  options.timeout = std::chrono::seconds(10);
  return trellic_testing::run_program(argv, options).status == 0;
}

// The program's path by the PATH search that execvp does (a background
// program is started without one); the name itself when none is found.
std::string on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  // Without PATH, the search falls back to /usr/bin and /bin.
  std::istringstream dirs(path == nullptr ? "/usr/bin:/bin" : path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const auto candidate = std::filesystem::path(dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return name;
}

}  // namespace

bool run_ip(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "ip");
  return succeeds(arguments);
}

bool add_second_interface() {
  const std::string own = network_namespace_of("self");
  // An unreadable link, or the same namespace as pid 1, means the test is not isolated, so the
  // host's interfaces are left alone.
  if (own.empty() || own == network_namespace_of("1")) return false;
  // If d0 already shows, the rest was done by an earlier call, so repeated calls change nothing.
  if (run_ip({"link", "show", kSecondInterface})) return true;
  // && stops at the first failing step and leaves the earlier steps in place.
  return run_ip({"link", "add", kSecondInterface, "type", "veth", "peer", "name", "d1"}) &&
         run_ip({"addr", "add", std::string(kSecondAddress) + "/24", "dev", kSecondInterface}) &&
         run_ip({"link", "set", kSecondInterface, "up", "multicast", "on"}) && run_ip({"link", "set", "d1", "up"});
}

std::vector<std::string> as_other_user() {
  const std::string id = std::to_string(kOtherUser);
  // Sets the real and effective uid and gid to kOtherUser and drops the supplementary groups; "--"
  // ends setpriv's options so the program's own arguments pass through.
  return {on_path("setpriv"), "--reuid", id, "--regid", id, "--clear-groups", "--"};
}

bool other_user_can_run(const std::vector<std::string>& programs) {
  for (const auto& program : programs) {
    // `test -x` run as the other user checks that this user may execute the program; the first
    // failure ends the check.
    if (!succeeds(with_launcher(as_other_user(), {"test", "-x", program}))) return false;
  }
  return true;
}

}  // namespace trellic_interop
