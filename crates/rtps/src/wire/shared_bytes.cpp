#include "trellic/rtps/wire/shared_bytes.hpp"

#include <cstring>
#include <new>

#include "trellic/foundation/byte_pool.hpp"

namespace trellic_rtps {

namespace {

namespace byte_pool = trellic_foundation::byte_pool;

// The octets follow the block header at this offset, which keeps them
// aligned for any scalar type.
constexpr std::size_t kHeaderRoom = 16;

}  // namespace

// A vector taken over: the block and the vector sit together, the vector's
// buffer stays where it is.
struct SharedBytes::Adopted : Block {
  std::vector<std::uint8_t> bytes;
};

SharedBytes::SharedBytes(std::vector<std::uint8_t> bytes) {
  if (bytes.empty()) return;
  auto* adopted = new Adopted{};
  adopted->adopted = true;
  adopted->bytes = std::move(bytes);
  block_ = adopted;
  data_ = adopted->bytes.data();
  size_ = adopted->bytes.size();
}

SharedBytes SharedBytes::uninitialised(std::size_t size) {
  SharedBytes bytes;
  if (size == 0) return bytes;
  static_assert(sizeof(Block) <= kHeaderRoom);
  const auto allocation = byte_pool::allocate(kHeaderRoom + size);
  auto* block = new (allocation.memory) Block{};
  block->size_class = allocation.size_class;
  bytes.block_ = block;
  bytes.data_ = static_cast<const std::uint8_t*>(allocation.memory) + kHeaderRoom;
  bytes.size_ = size;
  return bytes;
}

SharedBytes SharedBytes::copy_of(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return {};
  return filled(bytes.size(), [&](std::span<std::uint8_t> to) { std::memcpy(to.data(), bytes.data(), bytes.size()); });
}

void SharedBytes::release(Block* block) {
  if (block->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (block->adopted) {
    delete static_cast<Adopted*>(block);
    return;
  }
  const std::uint8_t size_class = block->size_class;
  block->~Block();
  byte_pool::deallocate(block, size_class);
}

}  // namespace trellic_rtps
