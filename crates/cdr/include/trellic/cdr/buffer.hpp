#pragma once

// Plain CDR writer and reader for the type-system codecs. Values of size 2 and
// 4 are aligned to their size counted from the start of the buffer; octets,
// byte runs and hashes are never aligned.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "trellic/cdr/error.hpp"

namespace trellic_cdr::buffer {

class BufferWriter {
 public:
  explicit BufferWriter(bool little_endian) : little_endian_(little_endian) {}

  void write_u8(std::uint8_t value);
  void write_bytes(std::span<const std::uint8_t> bytes);
  void write_u16(std::uint16_t value);
  void write_u32(std::uint32_t value);
  std::expected<void, EncodeError> write_string(std::string_view text);

  bool little_endian() const { return little_endian_; }
  std::size_t length() const { return bytes_.size(); }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  // Moves the finished bytes out; the writer is empty afterwards.
  std::vector<std::uint8_t> take_bytes() { return std::move(bytes_); }

 private:
  void pad_to(std::size_t alignment);

  std::vector<std::uint8_t> bytes_;
  bool little_endian_;
};

class BufferReader {
 public:
  BufferReader(std::span<const std::uint8_t> bytes, bool little_endian)
      : bytes_(bytes), little_endian_(little_endian) {}

  std::expected<std::uint8_t, DecodeError> read_u8();
  std::expected<std::span<const std::uint8_t>, DecodeError> read_bytes(std::uint64_t n);
  std::expected<std::uint16_t, DecodeError> read_u16();
  std::expected<std::uint32_t, DecodeError> read_u32();
  std::expected<std::string, DecodeError> read_string();

  std::uint64_t position() const { return position_; }
  std::uint64_t remaining() const { return bytes_.size() - position_; }
  bool little_endian() const { return little_endian_; }

 private:
  std::expected<void, DecodeError> skip_padding(std::uint64_t alignment);

  std::span<const std::uint8_t> bytes_;
  std::uint64_t position_ = 0;
  bool little_endian_;
};

}  // namespace trellic_cdr::buffer
