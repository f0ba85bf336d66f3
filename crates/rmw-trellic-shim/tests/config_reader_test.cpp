/*
 * Tests the line-based reader of the shim's YAML subset. parse_config_text turns text into a
 * ShimConfig or a "line N: ..." error, split_kv splits one line, and load_config adds reading a
 * file with its own checks. Each ReadCase edits a default ShimConfig and compares whole structs,
 * so every case also shows that no other field moved. A separate test fixes the limits on line
 * length, nesting and list size.
 */
#include "config_reader.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <variant>

namespace trellic_ros2_shim {
namespace {

// What a text reads as: the defaults changed by `change`, or an error text.
struct ReadCase {
  std::string label;
  std::string text;
  // Alternative 0 is the edit, fetched with std::get<0>, and alternative 1 is the exact error
  // text.
  std::variant<std::function<void(ShimConfig&)>, std::string> expected;
};

// The unchanged defaults, for input that must be read as if it were empty.
std::function<void(ShimConfig&)> defaults() {
  return [](ShimConfig&) {};
}

// Each helper captures its argument by value, so the returned function outlives the call that
// built it.
std::function<void(ShimConfig&)> overrides(std::vector<TopicOverride> entries) {
  return [entries](ShimConfig& c) { c.topic_overrides = entries; };
}

std::function<void(ShimConfig&)> namespace_is(std::string value) {
  return [value](ShimConfig& c) { c.namespace_ = value; };
}

std::function<void(ShimConfig&)> domain_is(std::int32_t value) {
  return [value](ShimConfig& c) { c.ros_domain_id = value; };
}

std::function<void(ShimConfig&)> multicast_is(bool value) {
  return [value](ShimConfig& c) { c.multicast = value; };
}

class ConfigReaderTest : public ::testing::TestWithParam<ReadCase> {};

// An error case checks only the message. A success case applies the edit to a fresh ShimConfig and
// needs ShimConfig's operator== to compare every field.
TEST_P(ConfigReaderTest, ReadsLikeTheFormatSays) {
  const ReadCase& c = GetParam();
  const auto result = parse_config_text(c.text);
  if (const auto* error = std::get_if<std::string>(&c.expected)) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), *error);
    return;
  }
  ASSERT_TRUE(result.has_value()) << result.error();
  ShimConfig expected;
  std::get<0>(c.expected)(expected);
  EXPECT_EQ(*result, expected);
}

// Error lines count every physical line, blank and comment lines included. Depth comes from
// leading blanks in pairs, so three blanks are depth one and a tab is depth zero. Keys are read
// only under a known section path, built from nested headers or written with a slash. A sibling
// header at the same depth closes the previous section, and both key comparison and quote handling
// are exact.
const ReadCase kStructureCases[] = {
    {"empty", "", defaults()},
    {"comments_and_blanks", "# only a comment\n\n   \n  # indented comment\n", defaults()},
    {"document_marker", "---\nros2:\n", std::string("line 1: not a key:value: `---`")},
    {"lone_hyphen", "ros2:\n  -\n", std::string("line 2: not a key:value: `-`")},
    {"hyphen_and_comment", "ros2:\n  - # nothing\n", std::string("line 2: not a key:value: `-`")},
    {"error_counts_blank_and_comment_lines", "# c\n\nros2:\n  just words # and a comment\n",
     std::string("line 4: not a key:value: `just words`")},
    {"windows_line_ends", "ros2:\r\n  namespace: /w\r\n", namespace_is("/w")},
    {"windows_line_ends_error_line", "ros2:\r\n\r\n  bad\r\n", std::string("line 3: not a key:value: `bad`")},
    {"last_line_without_line_feed", "ros2:\n  namespace: /last", namespace_is("/last")},
    {"tab_indentation_is_depth_zero", "ros2:\n\tnamespace: /tab\n", defaults()},
    {"three_blanks_are_depth_one", "ros2:\n   namespace: /three\n", namespace_is("/three")},
    {"top_level_key_value_ignored", "namespace: /top\nros_domain_id: 5\n", defaults()},
    {"section_with_slash_joins_like_nested", "ros2/custom_mangling:\n  topic_prefix: zz/\n",
     [](ShimConfig& c) { c.topic_prefix = "zz/"; }},
    {"empty_section_name", ":\n  namespace: /x\nros2:\n  :\n    namespace: /y\n", defaults()},
    {"sibling_section_closes_the_first", "ros2:\n  custom_mangling:\n  namespace: /n\n", namespace_is("/n")},
    {"keys_compare_exactly", "ros2:\n  Namespace: /a\n  \"namespace\": /b\n", defaults()},
    {"unicode_white_space_trimmed", "ros2:\n  namespace:\u00a0/u\u3000 \n", namespace_is("/u")},
    {"unknown_keys_and_sections_ignored", "ros2:\n  dds_topic: rt/x\nother:\n  namespace: /o\n  - item\n",
     defaults()},
};
// The label becomes the gtest test name, so labels must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Structure, ConfigReaderTest, ::testing::ValuesIn(kStructureCases),
                         [](const auto& info) { return info.param.label; });

// ros_domain_id is parsed as a strict int32, so a quoted or lone-sign value fails with a fixed
// message, while -2147483648 fits. A present multicast key replaces the default true: yes and 1
// give true, but True, on, 0 and a quoted "yes" give false. Only a matching pair of quotes is
// stripped, # cuts the line even inside quotes, the last value wins, and colons after the first
// belong to the value.
const ReadCase kValueCases[] = {
    {"domain_plain", "ros2:\n  ros_domain_id: 7\n", domain_is(7)},
    {"domain_plus", "ros2:\n  ros_domain_id: +7\n", domain_is(7)},
    {"domain_negative", "ros2:\n  ros_domain_id: -3\n", domain_is(-3)},
    {"domain_leading_zeros", "ros2:\n  ros_domain_id: 007\n", domain_is(7)},
    {"domain_minimum", "ros2:\n  ros_domain_id: -2147483648\n", domain_is(-2147483647 - 1)},
    {"domain_quoted", "ros2:\n  ros_domain_id: \"7\"\n",
     std::string("line 2: bad ros_domain_id: invalid digit found in string")},
    {"domain_lone_sign", "ros2:\n  ros_domain_id: -\n",
     std::string("line 2: bad ros_domain_id: invalid digit found in string")},
    {"domain_too_large", "ros2:\n  ros_domain_id: 2147483648\n",
     std::string("line 2: bad ros_domain_id: number too large to fit in target type")},
    {"domain_too_small", "ros2:\n  ros_domain_id: -2147483649\n",
     std::string("line 2: bad ros_domain_id: number too small to fit in target type")},
    {"domain_elsewhere_not_read", "other:\n  ros_domain_id: x\n", defaults()},
    {"multicast_True", "discovery:\n  multicast: True\n", multicast_is(false)},
    {"multicast_on", "discovery:\n  multicast: on\n", multicast_is(false)},
    {"multicast_0", "discovery:\n  multicast: 0\n", multicast_is(false)},
    {"multicast_quoted_yes_is_raw", "discovery:\n  multicast: \"yes\"\n", multicast_is(false)},
    {"multicast_false_then_yes", "discovery:\n  multicast: false\n  multicast: yes\n", multicast_is(true)},
    {"multicast_false_then_1", "discovery:\n  multicast: false\n  multicast: 1\n", multicast_is(true)},
    {"multicast_under_ros2_ignored", "ros2:\n  multicast: false\n", defaults()},
    {"namespace_double_quotes", "ros2:\n  namespace: \"/robot\"\n", namespace_is("/robot")},
    {"namespace_apostrophes", "ros2:\n  namespace: '/robot'\n", namespace_is("/robot")},
    {"namespace_one_apostrophe", "ros2:\n  namespace: '/robot\n", namespace_is("'/robot")},
    {"namespace_mixed_quotes", "ros2:\n  namespace: '/robot\"\n", namespace_is("'/robot\"")},
    {"namespace_lone_quote", "ros2:\n  namespace: \"\n", namespace_is("\"")},
    {"namespace_hash_cuts_inside_quotes", "ros2:\n  namespace: \"/a#b\"\n", namespace_is("\"/a")},
    {"namespace_last_wins", "ros2:\n  namespace: /one\n  namespace: /two\n", namespace_is("/two")},
    {"colons_after_the_first_are_value", "ros2:\n  enclave: a:b: c\n", [](ShimConfig& c) { c.enclave = "a:b: c"; }},
    {"every_known_key",
     "ros2:\n  enclave: '/e'\n  topic_mangling: custom\n  custom_mangling:\n    topic_prefix: \"a/\"\n"
     "    request_prefix: b/\n    response_prefix: c/\n",
     [](ShimConfig& c) {
       c.enclave = "/e";
       c.topic_mangling = "custom";
       c.topic_prefix = "a/";
       c.request_prefix = "b/";
       c.response_prefix = "c/";
     }},
};
INSTANTIATE_TEST_SUITE_P(Values, ConfigReaderTest, ::testing::ValuesIn(kValueCases),
                         [](const auto& info) { return info.param.label; });

// An item is a hyphen line indented deeper than its topic_overrides key. ros_topic can be on the
// item line, an item without a colon opens an empty entry, and qos_profile defaults to default.
// The last entry stays open, so a qos_profile under a later topic_overrides header in another
// section still fills it, but one nested deeper is lost. Peers are collected under any
// unicast_initial_peers header and are trimmed, never unquoted.
const ReadCase kListCases[] = {
    {"item_key_other_than_ros_topic_ignored",
     "topic_overrides:\n  - qos_profile: sensor_data\n    ros_topic: /scan\n", overrides({{"/scan", "default"}})},
    {"two_items_in_file_order",
     "topic_overrides:\n  - ros_topic: /a\n  - ros_topic: '/b'\n    qos_profile: sensor_data\n",
     overrides({{"/a", "default"}, {"/b", "sensor_data"}})},
    {"items_at_the_key_indentation_ignored", "topic_overrides:\n- ros_topic: /a\n- ros_topic: /b\n", defaults()},
    {"item_without_colon_starts_empty_entry", "topic_overrides:\n  - /scan\n    ros_topic: /filled\n  - /x\n",
     overrides({{"/filled", "default"}, {"", "default"}})},
    {"item_before_any_section_ignored", "- ros_topic: /a\n", defaults()},
    {"items_under_unlisted_section_ignored", "things:\n  - ros_topic: /a\n", defaults()},
    {"entry_stays_open_across_sections",
     "topic_overrides:\n  - ros_topic: /a\nros2:\n  namespace: /n\nother:\n  topic_overrides:\n"
     "    qos_profile: late\n",
     [](ShimConfig& c) {
       c.namespace_ = "/n";
       c.topic_overrides = {{"/a", "late"}};
     }},
    {"entry_keys_need_topic_overrides_close_by",
     "topic_overrides:\n  - ros_topic: /a\n    deeper:\n      more:\n        qos_profile: lost\n",
     overrides({{"/a", "default"}})},
    {"nested_under_ros2", "ros2:\n  topic_overrides:\n    - ros_topic: /a\n      qos_profile: map\n",
     overrides({{"/a", "map"}})},
    {"peers_trimmed_not_unquoted",
     "discovery:\n  unicast_initial_peers:\n    -   10.0.0.1  \n    - '10.0.0.2'\nx:\n  unicast_initial_peers:\n"
     "    - h:7400\n",
     [](ShimConfig& c) { c.unicast_initial_peers = {"10.0.0.1", "'10.0.0.2'", "h:7400"}; }},
};
INSTANTIATE_TEST_SUITE_P(Lists, ConfigReaderTest, ::testing::ValuesIn(kListCases),
                         [](const auto& info) { return info.param.label; });

std::string repeated(std::string_view piece, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

// Hostile input meets a budget with a message instead of unbounded memory.
TEST(ConfigReaderBudgetTest, RefusesWhatNoConfigurationNeeds) {
  const std::string long_line = "ros2:\n  namespace: " + std::string(kMaxConfigLineBytes, 'n') + "\n";
  EXPECT_EQ(parse_config_text(long_line).error(), "line 2: line longer than 8192 bytes");

  std::string nested;
  for (std::size_t i = 0; i <= kMaxSectionDepth; ++i) nested += std::string(2 * i, ' ') + "s:\n";
  EXPECT_EQ(parse_config_text(nested).error(), "line 65: sections nested deeper than 64 levels");

  const std::string overrides = "topic_overrides:\n" + repeated("  - ros_topic: /t\n", kMaxListEntries + 1);
  EXPECT_EQ(parse_config_text(overrides).error(), "line 4098: more than 4096 entries in topic_overrides");
  const std::string peers = "unicast_initial_peers:\n" + repeated("  - p\n", kMaxListEntries + 1);
  EXPECT_EQ(parse_config_text(peers).error(), "line 4098: more than 4096 entries in unicast_initial_peers");

  // Up to the budgets everything is read.
  const std::string full = "unicast_initial_peers:\n" + repeated("  - p\n", kMaxListEntries) + "ros2:\n" +
                           "  namespace: " + std::string(kMaxConfigLineBytes - 13, 'n') + "\n";
  const auto config = parse_config_text(full);
  ASSERT_TRUE(config.has_value()) << config.error();
  EXPECT_EQ(config->unicast_initial_peers.size(), kMaxListEntries);
  EXPECT_EQ(config->namespace_.size(), kMaxConfigLineBytes - 13);
}

// Splits at the first colon only and trims both parts. A lone colon gives two empty parts, and a
// line with no colon gives nullopt.
TEST(SplitKvTest, SplitsAtTheFirstColonAndTrims) {
  EXPECT_EQ(split_kv("key: value"), std::pair(std::string_view("key"), std::string_view("value")));
  EXPECT_EQ(split_kv(" a :b:c "), std::pair(std::string_view("a"), std::string_view("b:c")));
  EXPECT_EQ(split_kv(":"), std::pair(std::string_view(""), std::string_view("")));
  EXPECT_EQ(split_kv("no colon"), std::nullopt);
}

class LoadConfigTest : public ::testing::Test {
 protected:
  // Binary mode writes bytes such as \xe9 unchanged. The temporary ofstream closes, and so
  // flushes, at the end of the statement, before load_config opens the file.
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = ::testing::TempDir() + "shim_config_" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

// A read failure carries the path and the system's error text. Invalid UTF-8 is reported with its
// line. A file one byte over kMaxConfigFileBytes is refused even though its content, all comment,
// would parse.
TEST_F(LoadConfigTest, ReadsAFileAndNamesWhyAFileCannotBeRead) {
  const auto loaded = load_config(write("ok.yaml", "ros2:\n  ros_domain_id: 12\n"));
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(loaded->ros_domain_id, 12);

  EXPECT_EQ(load_config("/nonexistent/shim.yaml").error(), "read /nonexistent/shim.yaml: No such file or directory");
  EXPECT_EQ(load_config(::testing::TempDir()).error(), "read " + ::testing::TempDir() + ": Is a directory");

  const std::string latin1 = write("latin1.yaml", "ros2:\n  namespace: /caf\xe9\n");
  EXPECT_EQ(load_config(latin1).error(), "read " + latin1 + ": not valid UTF-8 text (line 2)");

  const std::string huge = write("huge.yaml", std::string(kMaxConfigFileBytes + 1, '#'));
  EXPECT_EQ(load_config(huge).error(), "read " + huge + ": file is larger than 1048576 bytes");
}

}  // namespace
}  // namespace trellic_ros2_shim
