/*
 * Writes and reads CDR primitives over a byte array in a byte order fixed at construction.
 * BufferWriter appends to its own vector, and BufferReader walks a borrowed span with a position
 * that advances only on success. Both align 2- and 4-octet values to the offset from the buffer
 * start, not to any absolute address. A string is a 32-bit length that counts a trailing zero
 * octet, followed by its text and that zero. Every reader failure returns a DecodeError that
 * carries the offset where the failing step began.
 */
#include "trellic/cdr/buffer.hpp"

#include "trellic/foundation/endian.hpp"
#include "trellic/foundation/utf8.hpp"

namespace trellic_cdr::buffer {

namespace endian = trellic_foundation::endian;

void BufferWriter::pad_to(std::size_t alignment) {
  // Zero octets up to the next multiple of alignment. For example, size 5 with alignment 4 gives
  // (4 - 1) % 4 = 3, and size 8 gives 0.
  const std::size_t pad = (alignment - bytes_.size() % alignment) % alignment;
  bytes_.insert(bytes_.end(), pad, 0);
}

void BufferWriter::write_u8(std::uint8_t value) { bytes_.push_back(value); }

void BufferWriter::write_bytes(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
}

void BufferWriter::write_u16(std::uint16_t value) {
  pad_to(2);
  endian::append(bytes_, value, little_endian_);
}

void BufferWriter::write_u32(std::uint32_t value) {
  pad_to(4);
  endian::append(bytes_, value, little_endian_);
}

std::expected<void, EncodeError> BufferWriter::write_string(std::string_view text) {
  // The bound leaves room for the terminator, so that size + 1 still fits the 32-bit length.
  if (text.size() > 0xFFFFFFFEull) {
    return std::unexpected(EncodeError{"CDR string length exceeds u32::MAX"});
  }
  // The length counts the terminator, so "abc" is written as 4.
  write_u32(static_cast<std::uint32_t>(text.size() + 1));
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  bytes_.push_back(0);
  return {};
}

std::expected<void, DecodeError> BufferReader::skip_padding(std::uint64_t alignment) {
  const std::uint64_t pad = (alignment - position_ % alignment) % alignment;
  // For a short pad, needed reports the padding count, not the size of the value that follows.
  if (remaining() < pad) return std::unexpected(DecodeError::unexpected_end(pad, position_));
  position_ += pad;
  return {};
}

std::expected<std::uint8_t, DecodeError> BufferReader::read_u8() {
  if (remaining() < 1) return std::unexpected(DecodeError::unexpected_end(1, position_));
  return bytes_[position_++];
}

std::expected<std::span<const std::uint8_t>, DecodeError> BufferReader::read_bytes(std::uint64_t n) {
  if (remaining() < n) return std::unexpected(DecodeError::unexpected_end(n, position_));
  auto view = bytes_.subspan(position_, n);
  position_ += n;
  return view;
}

std::expected<std::uint16_t, DecodeError> BufferReader::read_u16() {
  if (auto padded = skip_padding(2); !padded) return std::unexpected(padded.error());
  // Checked after padding, so a failure reports the aligned offset.
  if (remaining() < 2) return std::unexpected(DecodeError::unexpected_end(2, position_));
  const auto value = endian::load<std::uint16_t>(bytes_.data() + position_, little_endian_);
  position_ += 2;
  return value;
}

std::expected<std::uint32_t, DecodeError> BufferReader::read_u32() {
  if (auto padded = skip_padding(4); !padded) return std::unexpected(padded.error());
  if (remaining() < 4) return std::unexpected(DecodeError::unexpected_end(4, position_));
  const auto value = endian::load<std::uint32_t>(bytes_.data() + position_, little_endian_);
  position_ += 4;
  return value;
}

std::expected<std::string, DecodeError> BufferReader::read_string() {
  // Taken before the length's padding. Both malformed errors report this offset.
  const std::uint64_t start = position_;
  auto length = read_u32();
  if (!length) return std::unexpected(length.error());
  // A length of at least 1 also guarantees that body->back() below has an octet to read.
  if (*length == 0) {
    return std::unexpected(DecodeError::malformed(start, "length must be > 0 (null terminator required)"));
  }
  auto body = read_bytes(*length);
  if (!body) return std::unexpected(body.error());
  // Only the last octet is checked, so zero octets inside the text are kept.
  if (body->back() != 0) return std::unexpected(DecodeError::malformed(start, "missing null terminator"));
  const auto text = body->first(body->size() - 1);
  // The reported offset is start + 4, whatever padding preceded the length.
  if (!trellic_foundation::is_valid_utf8(text)) return std::unexpected(DecodeError::invalid_utf8(start + 4));
  return std::string(text.begin(), text.end());
}

}  // namespace trellic_cdr::buffer
