/*
 * Builds the one-line JSON catalog by appending to a single string: the fixed identity texts, the
 * configured domain and namespace, then one object per topic override with its DDS name computed
 * on the spot. Member names are written raw; values go through push_json_str.
 */
#include "catalog.hpp"

#include "dds_names.hpp"
#include "shim_identity.hpp"

namespace trellic_ros2_shim {

namespace {

// Writes a quoted member name and a colon without escaping, so every caller here passes a fixed
// ASCII name.
void push_member_name(std::string& out, std::string_view name) {
  out += '"';
  out += name;
  out += "\":";
}

void push_text_member(std::string& out, std::string_view name, std::string_view value) {
  push_member_name(out, name);
  out += '"';
  push_json_str(out, value);
  out += '"';
}

}  // namespace

void push_json_str(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
}

std::string render_catalog(const ShimConfig& config) {
  std::string out = "{";
  push_text_member(out, "service", kProgramName);
  out += ',';
  push_text_member(out, "version", kVersion);
  out += ',';
  push_text_member(out, "rmw_implementation", kRmwImplementation);
  out += ',';
  push_member_name(out, "ros_domain_id");
  // The domain is written as a bare JSON number, not as a string.
  out += std::to_string(config.ros_domain_id);
  out += ',';
  push_text_member(out, "namespace", config.namespace_);
  out += ',';
  push_member_name(out, "topic_overrides");
  out += '[';
  for (std::size_t i = 0; i < config.topic_overrides.size(); ++i) {
    const TopicOverride& entry = config.topic_overrides[i];
    if (i > 0) out += ',';
    out += '{';
    push_text_member(out, "ros_topic", entry.ros_topic);
    out += ',';
    // When mangling fails the ROS name is used instead, so each entry always has a dds_topic
    // member.
    push_text_member(out, "dds_topic", dds_name_or_ros_name(entry.ros_topic));
    out += ',';
    push_text_member(out, "qos_profile", entry.qos_profile);
    out += '}';
  }
  out += "]}";
  return out;
}

}  // namespace trellic_ros2_shim
