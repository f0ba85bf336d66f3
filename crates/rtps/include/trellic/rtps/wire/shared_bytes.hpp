#pragma once

// An immutable byte buffer shared by reference count: a payload copied once
// out of a datagram (or out of the caller's sample) is then held by history
// caches, outgoing datagrams and delivered samples without further copies.
// Buffers come from the process's byte pool and go back to it when the last
// holder lets go, so a steady stream of samples reuses the same memory.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace trellic_rtps {

class SharedBytes {
 public:
  SharedBytes() = default;
  // Takes the vector's buffer over without copying it.
  explicit SharedBytes(std::vector<std::uint8_t> bytes);
  SharedBytes(const SharedBytes& other) noexcept : block_(other.block_), data_(other.data_), size_(other.size_) {
    if (block_ != nullptr) block_->references.fetch_add(1, std::memory_order_relaxed);
  }
  SharedBytes(SharedBytes&& other) noexcept
      : block_(std::exchange(other.block_, nullptr)),
        data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)) {}
  SharedBytes& operator=(SharedBytes other) noexcept {
    std::swap(block_, other.block_);
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    return *this;
  }
  ~SharedBytes() {
    if (block_ != nullptr) release(block_);
  }

  static SharedBytes copy_of(std::span<const std::uint8_t> bytes);
  // A buffer of size octets that fill writes once (it receives them as a
  // writable span, uninitialised) before anyone can share it.
  template <typename Fill>
  static SharedBytes filled(std::size_t size, Fill&& fill) {
    SharedBytes bytes = uninitialised(size);
    if (size == 0) return bytes;
    std::forward<Fill>(fill)(std::span<std::uint8_t>(const_cast<std::uint8_t*>(bytes.data_), size));
    return bytes;
  }

  std::span<const std::uint8_t> span() const { return {data_, size_}; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // True when both refer to the same allocation (not merely equal content).
  bool shares_buffer_with(const SharedBytes& other) const { return block_ != nullptr && block_ == other.block_; }

  // Equality is by content.
  friend bool operator==(const SharedBytes& a, const SharedBytes& b) {
    const auto x = a.span();
    const auto y = b.span();
    return std::equal(x.begin(), x.end(), y.begin(), y.end());
  }

 private:
  // What precedes the octets of a pooled buffer, or holds an adopted vector.
  struct Block {
    std::atomic<std::uint32_t> references{1};
    std::uint8_t size_class = 0;
    bool adopted = false;
  };
  struct Adopted;

  static SharedBytes uninitialised(std::size_t size);
  static void release(Block* block);

  Block* block_ = nullptr;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace trellic_rtps
