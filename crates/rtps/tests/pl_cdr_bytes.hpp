#pragma once

// Test support: spells out discovery payloads octet by octet, and lists the
// parameter ids of an encoded payload.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "trellic/rtps/wire/parameter_list.hpp"
#include "trellic/rtps/wire/wire_error.hpp"

namespace trellic_rtps::testing {

using Bytes = std::vector<std::uint8_t>;

// Header 00 03 (or 00 02 for big endian), then parameters whose values the test
// writes out itself; the builder adds the id, the length and the padding.
class PlCdrBytes {
 public:
  explicit PlCdrBytes(bool little_endian = true) : little_(little_endian) {
    bytes_ = {0x00, static_cast<std::uint8_t>(little_endian ? 0x03 : 0x02), 0x00, 0x00};
  }
  PlCdrBytes& param(std::uint16_t pid, const Bytes& value) {
    const std::size_t padded = (value.size() + 3) & ~std::size_t{3};
    u16(pid);
    u16(static_cast<std::uint16_t>(padded));
    bytes_.insert(bytes_.end(), value.begin(), value.end());
    bytes_.resize(bytes_.size() + padded - value.size(), 0);
    return *this;
  }
  Bytes done() {
    u16(0x0001);
    u16(0);
    return bytes_;
  }

 private:
  void u16(std::uint16_t v) {
    const std::uint8_t lo = v & 0xFF, hi = v >> 8;
    bytes_.insert(bytes_.end(), little_ ? std::initializer_list<std::uint8_t>{lo, hi}
                                        : std::initializer_list<std::uint8_t>{hi, lo});
  }
  bool little_;
  Bytes bytes_;
};

// The ids of a little-endian payload, in wire order.
inline std::vector<std::uint16_t> pids_of(const Bytes& payload) {
  std::vector<std::uint16_t> pids;
  auto list = parameter_list::ParameterList::from_bytes(std::span(payload).subspan(4), true);
  EXPECT_TRUE(list.has_value());
  if (list) {
    for (const auto& p : list->first.parameters()) pids.push_back(p.pid);
  }
  return pids;
}

}  // namespace trellic_rtps::testing

namespace trellic_rtps {
// Readable failure output for every test that compares wire errors.
inline void PrintTo(const WireError& error, std::ostream* out) { *out << error.to_string(); }
}  // namespace trellic_rtps
