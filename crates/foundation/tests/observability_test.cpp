/*
 * Tests that an event keeps every attribute in order, repeated keys and empty values included, and
 * that the null sink accepts a record and a flush.
 */
#include "trellic/foundation/observability.hpp"

#include <gtest/gtest.h>

#include <string>

using trellic_foundation::observability::Event;

TEST(Event, KeepsDuplicateKeysAndEmptyValuesInOrder) {
  // Each with_attr consumes the temporary and returns it, so the chain builds one event.
  Event e = Event("user_writer.created", 0, 0).with_attr("topic", "a").with_attr("topic", "").with_attr("type", "T");
  ASSERT_EQ(e.attributes().size(), 3u);
  EXPECT_STREQ(e.attributes()[0].first, "topic");
  EXPECT_EQ(e.attributes()[0].second, "a");
  EXPECT_STREQ(e.attributes()[1].first, "topic");
  EXPECT_EQ(e.attributes()[1].second, "");
  EXPECT_STREQ(e.attributes()[2].first, "type");
  EXPECT_STREQ(e.name(), "user_writer.created");
  auto sink = trellic_foundation::observability::null_sink();
  sink->record(e);
  sink->flush();
}
