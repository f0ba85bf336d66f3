#include "tools/replay/src/output.hpp"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

namespace trellic_replay {

Output& Output::operator<<(std::string_view text) {
  if (error_ != 0) return *this;
  buffer_.append(text);
  if (buffer_.size() >= kFlushAt) flush();
  return *this;
}

Output& Output::operator<<(char c) { return *this << std::string_view(&c, 1); }

Output& Output::operator<<(std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return *this << std::string_view(digits, static_cast<std::size_t>(end - digits));
}

Output& Output::operator<<(std::uint64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  return *this << std::string_view(digits, static_cast<std::size_t>(end - digits));
}

void Output::flush() {
  std::size_t done = 0;
  while (error_ == 0 && done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      error_ = EIO;
    } else if (errno != EINTR) {
      error_ = errno;
    }
  }
  buffer_.clear();
}

std::expected<void, std::string> Output::finish() {
  flush();
  if (error_ != 0) return std::unexpected(std::string("write standard output: ") + std::strerror(error_));
  return {};
}

}  // namespace trellic_replay
