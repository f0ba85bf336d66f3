#pragma once

// The DDS topic that carries a ROS 2 name: the leading slash of a fully
// qualified name is dropped and a prefix telling the kind of ROS entity is
// put in front. Pure functions, fixed prefixes, no configuration.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

namespace trellic_ros2_rmw::topic_mangling {

enum class TopicKind : std::uint8_t {
  Topic = 0,            // "rt/"
  ServiceRequest = 1,   // "rq/"
  ServiceResponse = 2,  // "rr/"
  Service = 3,          // "rs/"
};

// The three-character prefix of a kind.
std::string_view prefix_of(TopicKind kind);

struct EmptyName {
  friend bool operator==(const EmptyName&, const EmptyName&) = default;
};
struct InvalidLeadingChar {
  char32_t character = 0;
  friend bool operator==(const InvalidLeadingChar&, const InvalidLeadingChar&) = default;
};
// A DDS topic name whose first three characters are none of the prefixes.
struct UnknownPrefix {
  std::string prefix;
  friend bool operator==(const UnknownPrefix&, const UnknownPrefix&) = default;
};
using NameMangleError = std::variant<EmptyName, InvalidLeadingChar, UnknownPrefix>;

// "empty ROS name", "invalid leading character `c`" or
// "unknown DDS topic prefix `p`", the payload written as it is.
std::string to_string(const NameMangleError& error);

// The DDS topic name of a ROS name given as UTF-8 text. The first character
// after an optional leading slash must be an ASCII letter, an underscore or a
// non-ASCII alphabetic character; nothing after it is checked or changed.
std::expected<std::string, NameMangleError> mangle_topic_name(std::string_view name, TopicKind kind);

}  // namespace trellic_ros2_rmw::topic_mangling
