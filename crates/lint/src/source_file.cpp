/*
 * Reads a file with POSIX open and read in 64 KiB chunks, checks the size budget before each
 * append, and checks UTF-8 validity once at the end.
 */
#include "source_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "trellic/foundation/utf8.hpp"
#include "display_text.hpp"

namespace trellic_lint {
std::expected<std::string, std::string> read_source_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(system_error(errno));
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    // A read interrupted by a signal is retried.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // errno is saved first because close may overwrite it.
      const int code = errno;
      ::close(fd);
      return std::unexpected(system_error(code));
    }
    if (got == 0) break;
    // The check comes before the append, so the string never grows past the budget, and a file of
    // exactly kSourceFileBudget bytes is accepted.
    if (text.size() + static_cast<std::size_t>(got) > kSourceFileBudget) {
      ::close(fd);
      return std::unexpected("file is larger than " + std::to_string(kSourceFileBudget) + " bytes");
    }
    text.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  if (const auto bad = trellic_foundation::first_invalid_utf8(text)) return std::unexpected("stream did not contain valid UTF-8: " + utf8_error_text(*bad));
  return text;
}

}  // namespace trellic_lint
