#pragma once

// Keeps a runtime thread alive through a failure in one pass or one datagram.
// The failure unwinds through whatever lock was held, which marks that lock
// poisoned, so the component is skipped from then on; the thread goes on with
// everything else. Nothing escapes into the thread's start routine.

#include <cstdio>
#include <exception>
#include <string_view>

namespace trellic_dcps::runtime {

template <typename Step>
void run_guarded(std::string_view short_name, Step&& step) noexcept {
  try {
    step();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "trlc[%.*s]: %s\n", static_cast<int>(short_name.size()), short_name.data(), e.what());
  } catch (...) {
    std::fprintf(stderr, "trlc[%.*s]: unknown failure\n", static_cast<int>(short_name.size()), short_name.data());
  }
}

}  // namespace trellic_dcps::runtime
