// trellic-dashboard: a live monitoring page with JSON routes, fed by posts to
// its injection routes or by built-in demo data, and an optional Prometheus
// sidecar.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "trellic/foundation/utf8.hpp"
#include "trellic/monitor/registry.hpp"
#include "trellic/monitor/server.hpp"
#include "command_line.hpp"
#include "demo_data.hpp"
#include "server/http_server.hpp"
#include "state/dashboard_state.hpp"

int main(int argc, char** argv) {
  // Arguments that are not UTF-8 are read with U+FFFD in place of the bad
  // bytes, so the messages about them stay readable text.
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(trellic_foundation::to_utf8_lossy(argv[i]));
  const auto command_line = trellic_dashboard::read_command_line(args);
  for (const auto& message : command_line.messages) std::fputs(message.c_str(), stderr);
  if (command_line.show_usage) {
    std::fwrite(trellic_dashboard::kUsage.data(), 1, trellic_dashboard::kUsage.size(), stdout);
    return 0;
  }
  const auto& settings = command_line.settings;

  auto state = std::make_shared<trellic_dashboard::state::DashboardState>();
  if (settings.demo) {
    trellic_dashboard::demo::load_demo_data(*state);
    if (!trellic_dashboard::demo::spawn_demo_ticker(state)) {
      std::fputs("trellic-dashboard: demo ticker could not be started; the demo data stays still\n", stderr);
    }
  } else {
    std::fputs(
        "trellic-dashboard: ohne --demo leerer State; Live-Hook an DcpsRuntime via Built-in-Topics + "
        "Prometheus-Scrape (siehe README).\n",
        stderr);
  }

  if (settings.prometheus) {
    auto sidecar = trellic_monitor::server::serve_prometheus(*settings.prometheus,
                                                             trellic_monitor::registry::DEFAULT_REGISTRY.get());
    if (!sidecar) {
      std::fprintf(stderr, "prometheus server error: %s\n", sidecar.error().to_string().c_str());
      return 1;
    }
    sidecar->detach();
    std::fprintf(stderr, "trellic-dashboard: Prometheus-Scrape lauscht auf http://%s/metrics\n",
                 settings.prometheus->to_string().c_str());
  }

  const std::error_code error = trellic_dashboard::server::run_blocking(settings.bind, state);
  std::fprintf(stderr, "server error: %s\n", error.message().c_str());
  return 1;
}
