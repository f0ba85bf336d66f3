/*
 * Names threads for the kernel and starts named threads whose uncaught exceptions end the process.
 * spawn_named moves the name and body into the new thread, which names itself before the body
 * runs.
 */
#include "trellic/foundation/thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <exception>

#include "trellic/foundation/fatal.hpp"

namespace trellic_foundation {

// Keeps the first kMaxThreadNameBytes bytes, so a longer name loses its tail; the cut counts bytes
// and can split a multi-byte UTF-8 character.
std::string kernel_thread_name(std::string_view name) {
  return std::string(name.substr(0, kMaxThreadNameBytes));
}

void set_current_thread_name(std::string_view name) {
  const std::string cut = kernel_thread_name(name);
  pthread_setname_np(pthread_self(), cut.c_str());
}

std::thread spawn_named(std::string name, std::function<void()> body) {
  return std::thread([name = std::move(name), body = std::move(body)]() {
    set_current_thread_name(name);
    try {
      body();
    } catch (const std::exception& e) {
      // An exception that escapes the body ends the process through fatal, with the thread's name
      // in the message.
      fatal(std::string("thread ") + name + " failed: " + e.what());
    } catch (...) {
      fatal(std::string("thread ") + name + " failed");
    }
  });
}

}  // namespace trellic_foundation
