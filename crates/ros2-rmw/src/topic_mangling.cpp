/*
 * Builds the DDS topic name for a ROS name. mangle_topic_name strips one leading slash, checks
 * only the first character, then prepends the prefix that prefix_of gives for the kind. Failures
 * are NameMangleError variants, which to_string turns into display text. The name is otherwise
 * copied byte for byte.
 */
#include "trellic/ros2-rmw/topic_mangling.hpp"

#include "trellic/foundation/unicode_properties.hpp"
#include "trellic/foundation/utf8.hpp"

namespace trellic_ros2_rmw::topic_mangling {

namespace {

namespace unicode = trellic_foundation::unicode;
namespace utf8 = trellic_foundation::utf8;

// Only ASCII letters and underscore pass outright, so digits, '/', '~', '.' and control bytes are
// refused. The tests show that Han ideographs are accepted, while an emoji, an Arabic-Indic digit
// and U+00A0 are refused.
bool is_valid_leading_char(char32_t c) {
  if ((c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z') || c == U'_') return true;
  // The c >= 0x80 test keeps ASCII punctuation and digits away from the Unicode lookup.
  return c >= 0x80 && unicode::is_alphabetic(c);
}

}  // namespace

std::string_view prefix_of(TopicKind kind) {
  switch (kind) {
    case TopicKind::Topic: return "rt/";
    case TopicKind::ServiceRequest: return "rq/";
    case TopicKind::ServiceResponse: return "rr/";
    case TopicKind::Service: return "rs/";
  }
  // Reached only for a value outside the four enumerators, which a cast into the uint8_t-based
  // enum can produce.
  return "rt/";
}

std::string to_string(const NameMangleError& error) {
  struct Display {
    std::string operator()(const EmptyName&) const { return "empty ROS name"; }
    std::string operator()(const InvalidLeadingChar& e) const {
      std::string text = "invalid leading character `";
      // The character is written back as UTF-8, so an undecodable lead byte shows as U+FFFD in the
      // message.
      utf8::append_scalar(text, e.character);
      return text + "`";
    }
    std::string operator()(const UnknownPrefix& e) const { return "unknown DDS topic prefix `" + e.prefix + "`"; }
  };
  return std::visit(Display{}, error);
}

std::expected<std::string, NameMangleError> mangle_topic_name(std::string_view name, TopicKind kind) {
  // Both empty checks are needed: "" fails here, and "/" fails on the second check once the slash
  // is removed.
  if (name.empty()) return std::unexpected(EmptyName{});
  // Only the one slash of a fully qualified name goes; a second one is the
  // name's own first character and is refused below.
  if (name.front() == '/') name.remove_prefix(1);
  if (name.empty()) return std::unexpected(EmptyName{});
  // The tests show that a lone lead byte such as "\xe2" decodes to U+FFFD, which is then refused
  // as a leading character.
  const char32_t first = utf8::decode_first(name).value;
  if (!is_valid_leading_char(first)) return std::unexpected(InvalidLeadingChar{first});

  const std::string_view prefix = prefix_of(kind);
  std::string topic;
  // The reservation is exact: "rt/" plus "chatter" gives 10 bytes, so there is one allocation.
  topic.reserve(prefix.size() + name.size());
  topic.append(prefix).append(name);
  return topic;
}

}  // namespace trellic_ros2_rmw::topic_mangling
