#pragma once

// The proxy's pseudo-random generator: xorshift64, so a seed and an arrival
// pattern reproduce every decision.

#include <cstdint>

namespace trellic_chaos {

class Xorshift64 {
 public:
  explicit constexpr Xorshift64(std::uint64_t state) : state_(state) {}

  constexpr std::uint64_t next() {
    std::uint64_t x = state_;
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    state_ = x;
    return x;
  }

  // p <= 0 and p >= 1 decide without a step; otherwise one step, firing when
  // p exceeds a uniform draw from [0, 1) with 53 bits. NaN steps, never fires.
  constexpr bool chance(double p) {
    if (p <= 0) return false;
    if (p >= 1) return true;
    const double draw = static_cast<double>(next() >> 11) * 0x1.0p-53;
    return p > draw;
  }

  constexpr std::uint64_t state() const { return state_; }

 private:
  std::uint64_t state_;
};

}  // namespace trellic_chaos
