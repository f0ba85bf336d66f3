/*
 * Table test of negotiate: each row gives the writer's and reader's representation ids, the
 * negotiate flag and the id expected, or none; a failing row prints its lists and flag.
 */
#include "trellic/rtps/discovery_data/data_representation.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

using trellic_rtps::publication_data::data_representation::negotiate;
using Ids = std::vector<std::int16_t>;

TEST(DataRepresentation, Negotiate) {
  struct Case {
    Ids writer;
    Ids reader;
    bool negotiate;
    std::optional<std::int16_t> expected;
  };
  // The rows treat an empty list like {0}, and without negotiation they accept only the writer's
  // first id, found in the reader's list.
  const Case cases[] = {
      {{2, 0}, {0}, true, 0},
      {{2, 0}, {0}, false, std::nullopt},
      {{2, 0}, {0, 2}, false, 2},
      {{2, 0}, {2, 0}, true, 2},
      {{}, {}, true, 0},
      {{}, {}, false, 0},
      {{2}, {}, true, std::nullopt},
      {{}, {2}, true, std::nullopt},
      {{}, {2, 0}, false, 0},
      {{1, 2}, {2}, true, 2},
      {{1, 2}, {3}, true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(negotiate(c.writer, c.reader, c.negotiate), c.expected)
        << ::testing::PrintToString(c.writer) << " / " << ::testing::PrintToString(c.reader) << " / " << c.negotiate;
  }
}

}  // namespace
