#pragma once

// Waits for a condition that another thread or process brings about, within a
// time limit.

#include <chrono>
#include <thread>

namespace trellic_testing {

// Polls `done` every 10 ms; false when it still does not hold after `limit`.
template <typename Done>
bool eventually(Done done, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace trellic_testing
