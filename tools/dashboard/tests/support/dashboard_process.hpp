#pragma once

// A trellic-dashboard started in the background for black-box tests, with its
// standard output and error captured in files; killed when released.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace trellic_dashboard_testing {

class DashboardProcess {
 public:
  // Starts program with args; none when it could not be started.
  static std::unique_ptr<DashboardProcess> start(const std::string& program, const std::vector<std::string>& args);
  ~DashboardProcess();
  DashboardProcess(const DashboardProcess&) = delete;
  DashboardProcess& operator=(const DashboardProcess&) = delete;

  std::string out() const;
  std::string err() const;
  // Waits until standard output holds text, at most timeout.
  bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout) const;
  bool running();
  pid_t pid() const { return pid_; }

 private:
  DashboardProcess(pid_t pid, std::string out_path, std::string err_path)
      : pid_(pid), out_path_(std::move(out_path)), err_path_(std::move(err_path)) {}
  pid_t pid_;
  std::string out_path_;
  std::string err_path_;
  bool reaped_ = false;
};

// A demo or plain dashboard on free loopback ports (with a sidecar when
// asked), started again on other ports should one be taken meanwhile.
struct RunningDashboard {
  std::unique_ptr<DashboardProcess> process;
  std::uint16_t port = 0;
  std::uint16_t sidecar_port = 0;
};
RunningDashboard start_dashboard(const std::string& program, bool demo, bool sidecar);

}  // namespace trellic_dashboard_testing
