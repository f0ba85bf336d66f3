// A participant in a process of its own whose TypeLookup server knows the
// served types. Prints "serving" once the types are registered and answers
// requests until SIGTERM or SIGINT arrives, or for at most a minute, then
// shuts the participant down and exits with status 0.

#include <pthread.h>
#include <signal.h>

#include <ctime>
#include <iostream>

#include "trellic/dcps/runtime/runtime.hpp"
#include "trellic/dcps/testing/runtime_probe.hpp"
#include "served_types.hpp"

int main() {
  using trellic_dcps::runtime::DcpsRuntime;
  using trellic_dcps::runtime::RuntimeConfig;

  // Blocked before the runtime's threads start, so that they inherit the mask
  // and only the wait below takes the signals.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  RuntimeConfig config;
  // Beacons often, so that a participant that starts after this one finds it at once.
  config.spdp_period = {0, 200'000'000};
  auto started = DcpsRuntime::start(0, trellic_dcps::type_lookup_testing::kServingPrefix, std::move(config));
  if (!started) {
    std::cerr << "start failed: " << started.error().text << '\n';
    return 1;
  }
  auto& runtime = **started;
  const bool served = trellic_dcps::runtime::RuntimeProbe::with_type_lookup_server(
      runtime, [](trellic_dcps::runtime::TypeLookupServer& server) {
        server.registry = trellic_dcps::type_lookup_testing::served_registry();
      });
  if (!served) {
    std::cerr << "type_lookup_server poisoned\n";
    return 1;
  }
  std::cout << "serving" << std::endl;

  const timespec longest_run{60, 0};
  (void)sigtimedwait(&stop_signals, nullptr, &longest_run);
  runtime.shutdown();
  return 0;
}
