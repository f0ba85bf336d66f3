#pragma once

// An immutable byte buffer shared by reference count: a payload copied once
// out of a datagram (or out of the caller's sample) is then held by history
// caches, outgoing datagrams and delivered samples without further copies.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace trellic_rtps {

class SharedBytes {
 public:
  SharedBytes() = default;
  explicit SharedBytes(std::vector<std::uint8_t> bytes)
      : bytes_(std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))) {}

  static SharedBytes copy_of(std::span<const std::uint8_t> bytes) {
    return SharedBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  }

  std::span<const std::uint8_t> span() const {
    return bytes_ ? std::span<const std::uint8_t>(*bytes_) : std::span<const std::uint8_t>();
  }
  const std::uint8_t* data() const { return span().data(); }
  std::size_t size() const { return bytes_ ? bytes_->size() : 0; }
  bool empty() const { return size() == 0; }

  // True when both refer to the same allocation (not merely equal content).
  bool shares_buffer_with(const SharedBytes& other) const { return bytes_ && bytes_ == other.bytes_; }

  // Equality is by content.
  friend bool operator==(const SharedBytes& a, const SharedBytes& b) {
    const auto x = a.span();
    const auto y = b.span();
    return std::equal(x.begin(), x.end(), y.begin(), y.end());
  }

 private:
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
};

}  // namespace trellic_rtps
