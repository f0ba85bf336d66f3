/*
 * Builds the warning texts and applies an optional SCHED_FIFO priority and an optional CPU set to
 * the calling thread through pthread_setschedparam and sched_setaffinity. The two steps are
 * independent: a failure of either writes one warning and the other step still runs.
 */
#include "runtime/thread_tuning.hpp"

#include <pthread.h>
#include <sched.h>

namespace trellic_dcps::runtime {

namespace {

// The number of CPU ids a cpu_set_t can hold. The static_assert below ties it to the platform's
// set, so CPU_SET is never given an id past the end of the set.
constexpr std::size_t kCpuSetBits = 1024;

// Flushed so the warning shows at once even when the stream is buffered.
void warn(std::FILE* out, const std::string& text) {
  std::fputs(text.c_str(), out);
  std::fflush(out);
}

}  // namespace

std::string fifo_priority_warning(std::string_view short_name, std::int32_t priority, int code) {
  return "trlc[" + std::string(short_name) + "]: pthread_setschedparam SCHED_FIFO " + std::to_string(priority) +
         " failed (rc=" + std::to_string(code) + "). Need CAP_SYS_NICE or RLIMIT_RTPRIO.\n";
}

std::string cpu_affinity_warning(std::string_view short_name, std::span<const std::size_t> cpus) {
  std::string list;
  // With cpus {0, 3} the list reads "0, 3". The warning lists the ids as given, including any that
  // were skipped.
  for (std::size_t i = 0; i < cpus.size(); ++i) {
    if (i > 0) list += ", ";
    list += std::to_string(cpus[i]);
  }
  return "trlc[" + std::string(short_name) + "]: sched_setaffinity([" + list + "]) failed.\n";
}

void apply_thread_tuning(std::string_view short_name, std::optional<std::int32_t> fifo_priority,
                         const std::optional<std::vector<std::size_t>>& cpus, std::FILE* warnings) {
  if (fifo_priority) {
    sched_param param{};
    param.sched_priority = *fifo_priority;
    // pthread_setschedparam returns the error number itself rather than setting errno, so that
    // value is what rc= shows.
    const int code = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    if (code != 0) warn(warnings, fifo_priority_warning(short_name, *fifo_priority, code));
  }
  if (cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    static_assert(sizeof(cpu_set_t) * 8 == kCpuSetBits);
    for (const std::size_t cpu : *cpus) {
      if (cpu < kCpuSetBits) CPU_SET(cpu, &set);
    }
    // Pid 0 applies the set to the calling thread. If every id is 1024 or above, the set is empty;
    // the system refuses an empty set, so this warns.
    if (sched_setaffinity(0, sizeof set, &set) != 0) warn(warnings, cpu_affinity_warning(short_name, *cpus));
  }
}

}  // namespace trellic_dcps::runtime
