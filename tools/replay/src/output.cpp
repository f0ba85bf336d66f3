/*
 * Implements Output's buffering. Text is copied into the fixed buffer and goes to the descriptor
 * only when it would not fit, on flush, or at finish. Numbers are first formatted by write_decimal
 * into a stack array. After the first failed write, error_ stays set and write_all writes nothing
 * more, so later text is dropped and finish reports that first error.
 */
#include "output.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace trellic_replay {

Output& Output::operator<<(std::string_view text) {
  // Text that does not fit the remaining room flushes the buffer first; 100 bytes with 50 bytes
  // free cause a flush.
  if (text.size() > kBufferBytes - used_) {
    flush();
    // Text larger than the buffer goes out on its own.
    if (text.size() > kBufferBytes) {
      write_all(text);
      return *this;
    }
  }
  std::memcpy(buffer_.get() + used_, text.data(), text.size());
  used_ += text.size();
  return *this;
}

Output& Output::operator<<(char c) { return *this << std::string_view(&c, 1); }

Output& Output::operator<<(std::int64_t value) {
  char digits[kDecimalBytes];
  return *this << std::string_view(digits, static_cast<std::size_t>(write_decimal(digits, value) - digits));
}

Output& Output::operator<<(std::uint64_t value) {
  char digits[kDecimalBytes];
  return *this << std::string_view(digits, static_cast<std::size_t>(write_decimal(digits, value) - digits));
}

void Output::write_all(std::string_view text) {
  std::size_t done = 0;
  while (error_ == 0 && done < text.size()) {
    // A partial write continues from where it stopped, and EINTR retries. A zero return is
    // recorded as EIO so that the loop cannot spin forever.
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n == 0) {
      error_ = EIO;
    } else if (errno != EINTR) {
      error_ = errno;
    }
  }
}

void Output::flush() {
  write_all(std::string_view(buffer_.get(), used_));
  // The buffer is emptied even after a failure, so text that was discarded does not accumulate.
  used_ = 0;
}

std::expected<void, std::string> Output::finish() {
  flush();
  if (error_ != 0) return std::unexpected(std::string("write standard output: ") + std::strerror(error_));
  return {};
}

}  // namespace trellic_replay
