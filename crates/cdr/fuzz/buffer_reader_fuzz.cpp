// Drives the CDR reader with arbitrary bytes: the first byte picks the byte
// order, every following byte picks the next read.
#include <cstddef>
#include <cstdint>
#include <span>

#include "trellic/cdr/buffer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t ops = size / 2;
  std::span<const std::uint8_t> program(data + 1, ops - 1 > 0 ? ops - 1 : 0);
  std::span<const std::uint8_t> input(data + ops, size - ops);
  trellic_cdr::buffer::BufferReader reader(input, (data[0] & 1) != 0);
  for (std::uint8_t op : program) {
    bool ok = true;
    switch (op % 5) {
      case 0: ok = reader.read_u8().has_value(); break;
      case 1: ok = reader.read_u16().has_value(); break;
      case 2: ok = reader.read_u32().has_value(); break;
      case 3: ok = reader.read_string().has_value(); break;
      default: ok = reader.read_bytes(op / 5).has_value(); break;
    }
    if (!ok) break;
  }
  return 0;
}
