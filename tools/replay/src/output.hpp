#pragma once

// Buffered writing to standard output that notices when the output cannot be
// written (a full disk, a closed descriptor), so a listing never claims
// success it did not have.

#include <expected>
#include <string>
#include <string_view>

namespace trellic_replay {

class Output {
 public:
  explicit Output(int fd) : fd_(fd) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  Output& operator<<(std::string_view text);
  Output& operator<<(char c);
  Output& operator<<(std::int64_t value);
  Output& operator<<(std::uint64_t value);

  // Hands everything buffered to the descriptor.
  void flush();
  // Whether a write has failed; later text is discarded then.
  bool failed() const { return error_ != 0; }
  // Flushes, then the first write error as "write standard output: " + text.
  std::expected<void, std::string> finish();

 private:
  static constexpr std::size_t kFlushAt = 64 * 1024;

  int fd_;
  int error_ = 0;
  std::string buffer_;
};

}  // namespace trellic_replay
