// Drives the type-object decoders with arbitrary bytes. The first byte picks
// the byte order (bit 0) and the decoder (bits 1-2): the envelope, a minimal
// object, a complete object, or a complete member detail. Whatever decodes
// must encode again (unless it holds an identifier that cannot be written)
// and decode from that encoding to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "trellic/types/type_object/type_object.hpp"

namespace {

using trellic_cdr::buffer::BufferReader;
using trellic_cdr::buffer::BufferWriter;

template <typename T>
void round_trip(std::span<const std::uint8_t> input, bool little) {
  BufferReader reader(input, little);
  auto decoded = T::decode_from(reader);
  if (!decoded) return;
  BufferWriter writer(little);
  if (!decoded->encode_into(writer)) return;
  const auto bytes = writer.take_bytes();
  BufferReader again(bytes, little);
  auto redecoded = T::decode_from(again);
  if (!redecoded || !(*redecoded == *decoded) || again.remaining() != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool little = (data[0] & 1) != 0;
  const std::span<const std::uint8_t> input(data + 1, size - 1);
  switch ((data[0] >> 1) & 3) {
    case 0: round_trip<trellic_types::type_object::TypeObject>(input, little); break;
    case 1: round_trip<trellic_types::type_object::MinimalTypeObject>(input, little); break;
    case 2: round_trip<trellic_types::type_object::CompleteTypeObject>(input, little); break;
    default: round_trip<trellic_types::type_object::common::CompleteMemberDetail>(input, little); break;
  }
  return 0;
}
