// A slow disk for the live tests, as a shared library that they preload into
// the recorder bridge (LD_PRELOAD); nothing else links it. Every pwrite to a
// file whose path ends in ".trlcrec" first sleeps
// TRELLIC_SLOW_WRITE_US_PER_KIB microseconds (default 5000) per KiB it
// writes, then writes as the C library does. A signal that lands meanwhile
// does not shorten the sleep, as it would not shorten a slow disk's write.
// Built without the sanitizers: it calls into whatever the program's
// pwrite would have reached.

#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr char kSuffix[] = ".trlcrec";
constexpr long kDefaultMicrosPerKib = 5000;

bool writes_a_recording(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[4096];
  const ssize_t length = readlink(link, target, sizeof target);
  const auto suffix_length = static_cast<ssize_t>(sizeof kSuffix - 1);
  return length >= suffix_length && std::memcmp(target + length - suffix_length, kSuffix, sizeof kSuffix - 1) == 0;
}

long micros_per_kib() {
  static const long micros = [] {
    const char* text = std::getenv("TRELLIC_SLOW_WRITE_US_PER_KIB");
    return text != nullptr ? std::atol(text) : kDefaultMicrosPerKib;
  }();
  return micros;
}

void slow_down(int fd, std::size_t count) {
  if (count == 0 || !writes_a_recording(fd)) return;
  const long long nanos = static_cast<long long>(micros_per_kib()) * 1000 * static_cast<long long>(count) / 1024;
  timespec left{static_cast<time_t>(nanos / 1'000'000'000), static_cast<long>(nanos % 1'000'000'000)};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

template <typename Function>
Function next_definition(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  static const auto next = next_definition<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  const int saved = errno;
  slow_down(fd, count);
  errno = saved;
  return next(fd, bytes, count, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off64_t offset) {
  static const auto next = next_definition<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  const int saved = errno;
  slow_down(fd, count);
  errno = saved;
  return next(fd, bytes, count, offset);
}

}  // extern "C"
