/*
 * Tests the parameter list codec. to_bytes writes each parameter as a 16-bit id, a 16-bit length
 * and a value padded to four octets, in the chosen byte order, and ends with a sentinel of id 1.
 * from_bytes reads that layout back and returns the list together with the offset just past the
 * sentinel. The tests check exact octets, read errors, the parameter cap, and which ids the
 * must-understand check refuses.
 */
#include "trellic/rtps/wire/parameter_list.hpp"

#include <gtest/gtest.h>

#include <vector>

using trellic_rtps::WireError;
using trellic_rtps::parameter_list::Parameter;
using trellic_rtps::parameter_list::ParameterList;

using Bytes = std::vector<std::uint8_t>;

// A five-octet value gets three zero octets of padding, so its length field reads 8. Only the two
// 16-bit fields change with the byte order; the value octets never do.
TEST(ParameterList, WritesPaddedValuesAndSentinel) {
  ParameterList empty;
  EXPECT_EQ(empty.to_bytes(true).value(), (Bytes{1, 0, 0, 0}));
  EXPECT_EQ(empty.to_bytes(false).value(), (Bytes{0, 1, 0, 0}));
  ParameterList list;
  list.push(0x0005, Bytes{'a', 'b', 'c', 'd', 'e'});
  EXPECT_EQ(list.to_bytes(true).value(),
            (Bytes{5, 0, 8, 0, 'a', 'b', 'c', 'd', 'e', 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(list.to_bytes(false).value(),
            (Bytes{0, 5, 0, 8, 'a', 'b', 'c', 'd', 'e', 0, 0, 0, 0, 1, 0, 0}));
}

// A 65533-octet value would pad to 65536, which a 16-bit length cannot hold; 65532 is the largest
// multiple of four that fits.
TEST(ParameterList, RefusesAValueItsLengthFieldCannotCarry) {
  ParameterList list;
  list.push(0x0005, Bytes(65533, 'x'));
  EXPECT_EQ(list.to_bytes(true).error(), WireError::malformed("parameter value exceeds 65532 octets"));
  ParameterList fits;
  fits.push(0x0005, Bytes(65532, 'x'));
  // Four octets of header, the value with no padding needed, and the four-octet sentinel.
  EXPECT_EQ(fits.to_bytes(true).value().size(), 4u + 65532u + 4u);
}

TEST(ParameterList, ReadsAndRoundTrips) {
  ParameterList list;
  list.push(0x0005, Bytes{1, 2, 3});
  list.push(0x0005, Bytes{9, 9, 9, 9});  // duplicates are kept
  list.push(0x8001, Bytes{});
  for (bool little : {true, false}) {
    Bytes bytes = list.to_bytes(little).value();
    bytes.push_back(0xEE);  // after the sentinel: not looked at
    auto [read, end] = ParameterList::from_bytes(bytes, little).value();
    // The returned end is the offset just past the sentinel, so it is one short of the size
    // because of the extra octet.
    EXPECT_EQ(end, bytes.size() - 1);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read.parameters()[0].value, (Bytes{1, 2, 3, 0}));  // padding is part of the value
    EXPECT_EQ(read.parameters()[1].value, (Bytes{9, 9, 9, 9}));
    EXPECT_EQ(read.parameters()[2].pid, 0x8001);
    // The list holds two parameters of id 5, and find returns the first of them.
    EXPECT_EQ(read.find(0x0005)->value, (Bytes{1, 2, 3, 0}));
  }
}

TEST(ParameterList, ReadErrorsInTheirOrder) {
  struct Case {
    const char* name;
    Bytes bytes;
    WireError expected;
  };
  // truncated takes the octets needed and the offset where they were wanted. A length's alignment
  // is checked before its value is bounds-checked. An entry of id 0x3F03, which the reader does
  // not keep, is still bounds-checked.
  const Case cases[] = {
      {"three octets", {1, 0, 0}, WireError::truncated(4, 0)},
      {"misaligned beats bounds", {5, 0, 2, 0}, WireError::malformed("ParameterList length not 4-byte aligned")},
      {"value past end", {5, 0, 8, 0, 1, 2}, WireError::truncated(8, 4)},
      {"ignored entry past end", {0x03, 0x3F, 8, 0, 1}, WireError::truncated(8, 4)},
      {"no sentinel", {5, 0, 4, 0, 1, 2, 3, 4}, WireError::truncated(4, 8)},
      {"no sentinel, stray octets", {5, 0, 0, 0, 1, 0}, WireError::truncated(4, 4)},
  };
  for (const auto& c : cases) {
    auto got = ParameterList::from_bytes(c.bytes, true);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error(), c.expected) << c.name << ": " << got.error().to_string();
  }
  // A sentinel ends the list whatever its length says.
  auto sentinel = ParameterList::from_bytes(Bytes{1, 0, 8, 0}, true).value();
  EXPECT_TRUE(sentinel.first.empty());
  EXPECT_EQ(sentinel.second, 4u);
}

TEST(ParameterList, CapCountsOnlyKeptParameters) {
  // Each kept entry is an empty parameter of id 5. At every hundredth kept entry (i of 0, 100, …),
  // `ignored` empty entries of id 0x3F03 follow it. So build(4096, 3) adds 41 times 3, or 123,
  // entries that must not count toward the cap.
  auto build = [](std::size_t kept, std::size_t ignored) {
    Bytes bytes;
    for (std::size_t i = 0; i < kept; ++i) {
      bytes.insert(bytes.end(), {0x05, 0x00, 0x00, 0x00});
      if (i % 100 == 0) {
        for (std::size_t k = 0; k < ignored; ++k) bytes.insert(bytes.end(), {0x03, 0x3F, 0x00, 0x00});
      }
    }
    bytes.insert(bytes.end(), {0x01, 0x00, 0x00, 0x00});
    return bytes;
  };
  auto full = ParameterList::from_bytes(build(4096, 3), true);
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(full->first.size(), 4096u);
  // One kept parameter over the cap fails the whole read.
  EXPECT_EQ(ParameterList::from_bytes(build(4097, 0), true).error(),
            WireError::malformed("ParameterList exceeds MAX_PARAMETERS cap"));
}

TEST(ParameterList, MustUnderstandCheck) {
  struct Case {
    std::uint16_t pid;
    bool passes;
  };
  // Of these ids, only 0x4004 and 0x4000 fail. 0xC004, which also has the 0x8000 bit set, passes,
  // and so does 0x0004, which lacks the 0x4000 bit.
  const Case cases[] = {{0x4005, true}, {0x7F03, true}, {0xC004, true}, {0x0004, true},
                        {0x4004, false}, {0x4000, false}, {0x5013, true}, {0x4070, true}};
  for (const auto& c : cases) {
    ParameterList list;
    list.push(0x0005, Bytes{});
    list.push(c.pid, Bytes{});
    EXPECT_EQ(list.validate_must_understand_in_data_pipeline().has_value(), c.passes) << std::hex << c.pid;
  }
  // A list with no parameters passes the check.
  EXPECT_TRUE(ParameterList().validate_must_understand_in_data_pipeline().has_value());
}
