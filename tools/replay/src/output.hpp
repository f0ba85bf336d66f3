#pragma once

// Buffered writing to standard output that notices when the output cannot be
// written (a full disk, a closed descriptor), so a listing never claims
// success it did not have.

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace trellic_replay {

namespace decimal_detail {

// The digit blocks below are words whose bytes are text in memory order.
static_assert(std::endian::native == std::endian::little);

// "0000", "0001", ... "9999", each as the bytes of a little-endian u32 in
// text order.
inline constexpr auto kFourDigits = [] {
  std::array<std::uint32_t, 10000> quads{};
  for (std::uint32_t i = 0; i < 10000; ++i) {
    quads[i] = (i / 1000 + 0x30u) | (i / 100 % 10 + 0x30u) << 8 | (i / 10 % 10 + 0x30u) << 16 | (i % 10 + 0x30u) << 24;
  }
  return quads;
}();

// The eight decimal digits of `value` (below 10^8), leading zeros included,
// as the bytes of a little-endian u64 in text order.
inline std::uint64_t eight_digits(std::uint32_t value) {
  return kFourDigits[value / 10000] | std::uint64_t{kFourDigits[value % 10000]} << 32;
}

// Writes the eight digits at `out` (which has room for 8 bytes); the end.
inline char* put_eight(char* out, std::uint64_t digits) {
  std::memcpy(out, &digits, 8);
  return out + 8;
}

// Writes the digits without their leading zeros (one digit at least).
inline char* put_trimmed(char* out, std::uint64_t digits) {
  const std::uint64_t values = digits - 0x3030303030303030u;
  const int zeros = values == 0 ? 7 : std::countr_zero(values) / 8;
  const std::uint64_t kept = digits >> (8 * zeros);
  std::memcpy(out, &kept, 8);
  return out + (8 - zeros);
}

}  // namespace decimal_detail

// Room that write_decimal needs: it may write past the number's end.
inline constexpr std::size_t kDecimalBytes = 24;

// Writes `value` in decimal at `out`, which has room for kDecimalBytes; the
// end of the number.
// The digits are made in blocks of eight without a division chain, as the
// listings print two numbers on every line.
inline char* write_decimal(char* out, std::uint64_t value) {
  using namespace decimal_detail;
  constexpr std::uint64_t kBlock = 100000000;
  if (value < kBlock) return put_trimmed(out, eight_digits(static_cast<std::uint32_t>(value)));
  const std::uint32_t low = static_cast<std::uint32_t>(value % kBlock);
  value /= kBlock;
  if (value < kBlock) {
    out = put_trimmed(out, eight_digits(static_cast<std::uint32_t>(value)));
  } else {
    out = put_trimmed(out, eight_digits(static_cast<std::uint32_t>(value / kBlock)));
    out = put_eight(out, eight_digits(static_cast<std::uint32_t>(value % kBlock)));
  }
  return put_eight(out, eight_digits(low));
}

inline char* write_decimal(char* out, std::int64_t value) {
  if (value >= 0) return write_decimal(out, static_cast<std::uint64_t>(value));
  *out = '-';
  return write_decimal(out + 1, 0 - static_cast<std::uint64_t>(value));
}

class Output {
 public:
  // Text is handed to the descriptor in writes of about this size.
  static constexpr std::size_t kBufferBytes = 128 * 1024;

  explicit Output(int fd) : fd_(fd), buffer_(std::make_unique_for_overwrite<char[]>(kBufferBytes)) {}
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  Output& operator<<(std::string_view text);
  Output& operator<<(char c);
  Output& operator<<(std::int64_t value);
  Output& operator<<(std::uint64_t value);

  // Room for `bytes` (at most kBufferBytes) of text to be written in place
  // and then handed back with commit(): a listing line costs no more than
  // the copies of its parts.
  char* room(std::size_t bytes) {
    if (kBufferBytes - used_ < bytes) flush();
    return buffer_.get() + used_;
  }
  // Takes the text written into room() up to `end`.
  void commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }

  // Hands everything buffered to the descriptor.
  void flush();
  // Whether a write has failed; later text is discarded then.
  bool failed() const { return error_ != 0; }
  // Flushes, then the first write error as "write standard output: " + text.
  std::expected<void, std::string> finish();

 private:
  // Writes `text` to the descriptor, noting the first failure.
  void write_all(std::string_view text);

  int fd_;
  int error_ = 0;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
};

}  // namespace trellic_replay
