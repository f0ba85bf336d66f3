// GUID prefixes of the participants a process creates.

#include "random_guid_prefix.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>

namespace {

using trellic_rtps::wire_types::GuidPrefix;
namespace random_guid_prefix = trellic::random_guid_prefix;

// Each case gives compose a pid, a time in nanoseconds and a counter. Octets 0..3 hold the pid,
// least significant first. Octets 4..11 hold nanos plus counter, least significant first. In the
// second case 0x05 + 0x10 gives 0x15 in octet 4, with no carry into octet 5.
TEST(RandomGuidPrefix, LaysOutPidThenNanosPlusCounterLittleEndian) {
  struct Case {
    std::uint32_t pid;
    std::uint64_t nanos;
    std::uint32_t counter;
    GuidPrefix expected;
  };
  const Case cases[] = {
      {0x04030201, 0x0C0B0A0908070605, 0, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}},
      {0x04030201, 0x0C0B0A0908070605, 0x10, {{1, 2, 3, 4, 0x15, 6, 7, 8, 9, 10, 11, 12}}},
      // The sum wraps at 2^64.
      {7, 0xFFFFFFFFFFFFFFFF, 2, {{7, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}}},
  };
  for (const Case& c : cases) EXPECT_EQ(random_guid_prefix::compose(c.pid, c.nanos, c.counter), c.expected);
}

TEST(RandomGuidPrefix, PrefixesOfOneProcessCarryItsPidAndDiffer) {
  // COUNTER is shared by the whole process, so expecting exactly two more holds only while nothing
  // else calls make during this test.
  const std::uint32_t before = random_guid_prefix::COUNTER.load();
  const GuidPrefix first = random_guid_prefix::make();
  const GuidPrefix second = random_guid_prefix::make();
  EXPECT_EQ(random_guid_prefix::COUNTER.load(), before + 2);
  EXPECT_NE(first, second);
  const auto pid = static_cast<std::uint32_t>(::getpid());
  for (const GuidPrefix& prefix : {first, second}) {
    // Octet 3 is widened before the shift by 24, because a promoted int cannot hold an octet of
    // 0x80 or above in that position.
    EXPECT_EQ(prefix.bytes[0] | (prefix.bytes[1] << 8) | (prefix.bytes[2] << 16) |
                  (static_cast<std::uint32_t>(prefix.bytes[3]) << 24),
              pid);
  }
}

}  // namespace
