/*
 * Runs a table of ROS names through mangle_topic_name, expecting either the DDS name or the
 * error's display text. Two extra tests cover an UnknownPrefix message and a name that ends inside
 * a multi-byte sequence.
 */
#include "trellic/ros2-rmw/topic_mangling.hpp"

#include <gtest/gtest.h>

#include <string>

namespace trellic_ros2_rmw::topic_mangling {
namespace {

struct MangleCase {
  std::string name;
  TopicKind kind;
  // When ok is false, expected holds the error's display text; when ok is true, it holds the
  // mangled DDS name.
  std::string expected;  // the DDS name, or the error's display text
  bool ok;
};

class MangleTest : public ::testing::TestWithParam<MangleCase> {};

TEST_P(MangleTest, MapsNameOrNamesTheFault) {
  const MangleCase& c = GetParam();
  const auto result = mangle_topic_name(c.name, c.kind);
  if (c.ok) {
    ASSERT_TRUE(result.has_value()) << to_string(result.error());
    EXPECT_EQ(*result, c.expected);
  } else {
    ASSERT_FALSE(result.has_value()) << *result;
    EXPECT_EQ(to_string(result.error()), c.expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, MangleTest,
    ::testing::Values(
        MangleCase{"chatter", TopicKind::Topic, "rt/chatter", true},
        MangleCase{"/chatter", TopicKind::Topic, "rt/chatter", true},
        MangleCase{"_hidden", TopicKind::Topic, "rt/_hidden", true},
        MangleCase{"/ns/sub/chatter/", TopicKind::Topic, "rt/ns/sub/chatter/", true},
        MangleCase{"/a b", TopicKind::Topic, "rt/a b", true},
        MangleCase{"Z~9", TopicKind::Topic, "rt/Z~9", true},
        MangleCase{"/\u03b1\u03b2", TopicKind::Topic, "rt/\u03b1\u03b2", true},  // Greek
        MangleCase{"\u0436\u0443\u043a", TopicKind::Topic, "rt/\u0436\u0443\u043a", true},  // Cyrillic
        MangleCase{"\u6771\u4eac", TopicKind::Topic, "rt/\u6771\u4eac", true},  // Han ideographs are alphabetic
        MangleCase{"add_two_ints", TopicKind::ServiceRequest, "rq/add_two_ints", true},
        MangleCase{"add_two_ints", TopicKind::ServiceResponse, "rr/add_two_ints", true},
        MangleCase{"/add_two_ints", TopicKind::Service, "rs/add_two_ints", true},
        MangleCase{"", TopicKind::Topic, "empty ROS name", false},
        MangleCase{"/", TopicKind::Service, "empty ROS name", false},
        MangleCase{"//chatter", TopicKind::Topic, "invalid leading character `/`", false},
        MangleCase{"9lives", TopicKind::Topic, "invalid leading character `9`", false},
        MangleCase{"/~private", TopicKind::Topic, "invalid leading character `~`", false},
        MangleCase{".hidden", TopicKind::Topic, "invalid leading character `.`", false},
        MangleCase{" x", TopicKind::Topic, "invalid leading character ` `", false},
        MangleCase{"\x01x", TopicKind::Topic, "invalid leading character `\x01`", false},
        MangleCase{"\U0001F916bot", TopicKind::Topic, "invalid leading character `\U0001F916`", false},  // emoji
        MangleCase{"\u0663x", TopicKind::Topic, "invalid leading character `\u0663`", false},  // Arabic-Indic digit
        MangleCase{"\u00a0x", TopicKind::Topic, "invalid leading character `\u00a0`", false}));

// UnknownPrefix is not produced by mangle_topic_name, so its message is checked by building the
// error directly.
TEST(NameMangleErrorTest, UnknownPrefixShowsThePrefixAsItIs) {
  EXPECT_EQ(to_string(UnknownPrefix{"xx/"}), "unknown DDS topic prefix `xx/`");
}

TEST(NameMangleErrorTest, ByteLikeInputIsRefusedNotReadPastItsEnd) {
  // A lone lead byte of a multi-byte sequence at the very end of the text.
  const auto result = mangle_topic_name(std::string("/\xe2", 2), TopicKind::Topic);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(to_string(result.error()), "invalid leading character `\uFFFD`");
}

}  // namespace
}  // namespace trellic_ros2_rmw::topic_mangling
