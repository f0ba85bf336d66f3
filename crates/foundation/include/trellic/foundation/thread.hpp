#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace trellic_foundation {

// Linux keeps at most 15 bytes of a thread name (16 with the NUL), so longer
// names are cut there: "trlc-recv-spdp-mc" shows as "trlc-recv-spdp-" in
// /proc and in debuggers. Code keeps the full name.
inline constexpr std::size_t kMaxThreadNameBytes = 15;

// The name as the kernel will keep it.
std::string kernel_thread_name(std::string_view name);

// Names the calling thread (cut to the kernel's limit).
void set_current_thread_name(std::string_view name);

// Starts a thread with the given name. An exception that escapes the body is
// reported on standard error with the thread's name and ends the program,
// rather than unwinding into the standard library's terminate without a word.
std::thread spawn_named(std::string name, std::function<void()> body);

}  // namespace trellic_foundation
