/*
 * Tests appending and loading integers in little- and big-endian order.
 */
#include "trellic/foundation/endian.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace en = trellic_foundation::endian;

TEST(Endian, AppendsAndLoadsBothOrders) {
  std::vector<std::uint8_t> out;
  en::append_le<std::uint32_t>(out, 0x01020304);
  en::append_be<std::uint16_t>(out, 0x0A0B);
  // -2 is stored in two's complement, as FE FF FF FF in little-endian order.
  en::append_le<std::int32_t>(out, -2);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{4, 3, 2, 1, 0x0A, 0x0B, 0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(en::load_le<std::uint32_t>(out.data()), 0x01020304u);
  // The same four bytes read big-endian give the byte-reversed value.
  EXPECT_EQ(en::load_be<std::uint32_t>(out.data()), 0x04030201u);
  EXPECT_EQ(en::load_be<std::uint16_t>(out.data() + 4), 0x0A0B);
  EXPECT_EQ(en::load_le<std::int32_t>(out.data() + 6), -2);
}
