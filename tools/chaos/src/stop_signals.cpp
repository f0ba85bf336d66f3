#include "stop_signals.hpp"

#include <cerrno>
#include <ctime>
#include <limits>

namespace trellic_chaos {

StopSignals::StopSignals() {
  sigemptyset(&stop_set_);
  sigaddset(&stop_set_, SIGINT);
  sigaddset(&stop_set_, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_set_, &previous_);
}

StopSignals::~StopSignals() {
  // A signal that arrived but was never waited for must not end the process
  // now that the work is undone: take it before unblocking.
  const timespec zero{};
  while (sigtimedwait(&stop_set_, nullptr, &zero) > 0) {
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

int StopSignals::sleep_for(Duration duration) {
  if (received_ != 0) return received_;
  const Instant deadline = saturating_add(Clock::now(), duration);
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
    const auto ns = std::max<std::chrono::nanoseconds::rep>(left.count(), 0);
    constexpr auto kMaxSeconds = std::numeric_limits<time_t>::max();
    const timespec timeout{static_cast<time_t>(std::min<std::int64_t>(ns / 1'000'000'000, kMaxSeconds)),
                           static_cast<long>(ns % 1'000'000'000)};
    const int signal_number = sigtimedwait(&stop_set_, nullptr, &timeout);
    if (signal_number > 0) {
      received_ = signal_number;
      return received_;
    }
    // EAGAIN: the time is up. EINTR: another signal; wait for the rest.
    if (errno != EINTR || ns == 0) return 0;
  }
}

}  // namespace trellic_chaos
