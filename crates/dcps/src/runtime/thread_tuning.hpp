#pragma once

// Optional real-time tuning of the runtime's threads. Failures only warn:
// the thread runs on with the default policy or CPU set.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace trellic_dcps::runtime {

// Applies SCHED_FIFO with the priority and then the CPU set to the calling
// thread, each when given. CPU ids of 1024 and above are skipped. Warnings
// go to `warnings`, each beginning with "trlc[" + short_name + "]: ".
void apply_thread_tuning(std::string_view short_name, std::optional<std::int32_t> fifo_priority,
                         const std::optional<std::vector<std::size_t>>& cpus, std::FILE* warnings = stderr);

// The warning texts, newline included.
std::string fifo_priority_warning(std::string_view short_name, std::int32_t priority, int code);
std::string cpu_affinity_warning(std::string_view short_name, std::span<const std::size_t> cpus);

}  // namespace trellic_dcps::runtime
