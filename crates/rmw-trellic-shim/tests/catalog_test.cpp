/*
 * Unit tests for the JSON writers. push_json_str appends an escaped string body to a buffer that
 * already holds text, and render_catalog writes a ShimConfig as one compact object.
 */
#include "catalog.hpp"

#include <gtest/gtest.h>

namespace trellic_ros2_shim {
namespace {

TEST(PushJsonStrTest, EscapesQuotesBackslashesAndControlCharacters) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain /ns", "plain /ns"},
      {"\"\\", "\\\"\\\\"},
      {"\t\n\r", "\\t\\n\\r"},
      {std::string_view("\x00\x01\x08\x0c\x1f", 5), "\\u0000\\u0001\\u0008\\u000c\\u001f"},
      {"\x7f\u00e9\U0001F916/", "\x7f\u00e9\U0001F916/"},
  };
  for (const auto& [text, escaped] : cases) {
    std::string out = "<";
    push_json_str(out, text);
    EXPECT_EQ(out, "<" + std::string(escaped)) << text;
  }
}

TEST(RenderCatalogTest, WritesMembersInOrderWithoutBlanks) {
  ShimConfig config;
  config.ros_domain_id = -4;
  config.namespace_ = "/n";
  // 9bad keeps its own name as dds_topic rather than gaining rt/, and a negative domain is written
  // as a plain number.
  config.topic_overrides = {{"/scan", "sensor_data"}, {"9bad", "default"}};
  EXPECT_EQ(render_catalog(config),
            R"({"service":"trellic-ros2-shim","version":"1.0.0","rmw_implementation":"rmw_trellic_cpp",)"
            R"("ros_domain_id":-4,"namespace":"/n","topic_overrides":[)"
            R"({"ros_topic":"/scan","dds_topic":"rt/scan","qos_profile":"sensor_data"},)"
            R"({"ros_topic":"9bad","dds_topic":"9bad","qos_profile":"default"}]})");
}

}  // namespace
}  // namespace trellic_ros2_shim
