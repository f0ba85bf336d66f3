/*
 * Turns configuration text into a ShimConfig one line at a time. for_each_line splits the text,
 * and one ConfigParser keeps the stack of open section names and the topic override being built
 * across calls to parse_line. Indentation decides which sections stay open, keys count only under
 * known section paths, and list items feed the peer and topic lists. load_config reads the file
 * within its budget and checks UTF-8 before parsing; the first error ends everything.
 */
#include "config_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "trellic/foundation/utf8.hpp"
#include "trellic/foundation/white_space_trim.hpp"
#include "signed_decimal.hpp"

namespace trellic_ros2_shim {

namespace {

using Result = std::expected<ShimConfig, std::string>;
using trellic_foundation::unicode::trim_white_space;

// Calls fn(line, number) for each line: split at line feeds, a carriage
// return before a line feed dropped, an empty remainder after the last line
// feed not counted. Stops at, and returns, the first error fn returns.
template <typename Fn>
std::optional<std::string> for_each_line(std::string_view text, Fn&& fn) {
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (end == std::string_view::npos) {
      text = {};
    } else {
      text.remove_prefix(end + 1);
      // Only a carriage return right before a line feed is dropped; one ending an unterminated
      // last line stays.
      if (line.ends_with('\r')) line.remove_suffix(1);
    }
    if (auto error = fn(line, number)) return error;
  }
  return std::nullopt;
}

std::string line_error(std::size_t number, std::string_view what) {
  return "line " + std::to_string(number) + ": " + std::string(what);
}

// A value in matching apostrophes or double quotes loses them; no escapes.
std::string unquote(std::string_view value) {
  // Needs at least two characters and the same mark at both ends, so 'ab' gives ab while a lone '
  // stays as it is.
  if (value.size() > 1 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

// True when the section names joined with "/" equal path, without building
// the joined text (a section name may hold a slash itself).
bool joined_path_is(const std::vector<std::string_view>& sections, std::string_view path) {
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (i > 0) {
      if (!path.starts_with('/')) return false;
      path.remove_prefix(1);
    }
    // Sections ros2 and custom_mangling match "ros2/custom_mangling" by consuming each name and
    // one slash between them; no sections never match.
    if (!path.starts_with(sections[i])) return false;
    path.remove_prefix(sections[i].size());
  }
  return !sections.empty() && path.empty();
}

class ConfigParser {
 public:
  std::optional<std::string> parse_line(std::string_view line, std::size_t number) {
    if (line.size() > kMaxConfigLineBytes) {
      return line_error(number, "line longer than " + std::to_string(kMaxConfigLineBytes) + " bytes");
    }
    // Everything from the first '#' on is dropped, quoted or not, and a line left blank leaves the
    // section stack untouched.
    const std::string_view cut = line.substr(0, line.find('#'));
    const std::string_view t = trim_white_space(cut);
    if (t.empty()) return std::nullopt;

    // Only spaces count, two per level, so an indentation of 5 gives depth 2.
    const std::size_t indentation = std::min(cut.find_first_not_of(' '), cut.size());
    const std::size_t depth = indentation / 2;
    // After sections ros2 and custom_mangling, a line indented by 2 closes custom_mangling and
    // sees only ros2.
    if (sections_.size() > depth) sections_.resize(depth);

    // A list item needs a dash followed by a space; "-x" falls through to the key:value check.
    if (t.size() >= 2 && t[0] == '-' && t[1] == ' ') return list_item(t.substr(2), number);

    const auto kv = split_kv(t);
    if (!kv) return line_error(number, "not a key:value: `" + std::string(t) + "`");
    const auto [key, value] = *kv;
    // A key without a value opens a section at this depth; the stored view points into the text,
    // which must outlive the parser.
    if (value.empty()) {
      if (sections_.size() >= kMaxSectionDepth) {
        return line_error(number, "sections nested deeper than " + std::to_string(kMaxSectionDepth) + " levels");
      }
      sections_.push_back(key);
      return std::nullopt;
    }
    // Key:values outside every section are ignored, which also leaves inside_topic_overrides at
    // least one section.
    if (sections_.empty()) return std::nullopt;
    return key_value(key, value, number);
  }

  ShimConfig finish() && {
    // The last topic override is pushed only here, because each entry is stored when the next item
    // starts.
    if (entry_) config_.topic_overrides.push_back(std::move(*entry_));
    return std::move(config_);
  }

 private:
  std::optional<std::string> list_item(std::string_view item, std::size_t number) {
    // Items outside any section, or under a section other than the two lists, are ignored.
    if (sections_.empty()) return std::nullopt;
    const std::string_view section = sections_.back();
    if (section == "unicast_initial_peers") {
      if (config_.unicast_initial_peers.size() >= kMaxListEntries) return too_many(number, "unicast_initial_peers");
      config_.unicast_initial_peers.emplace_back(trim_white_space(item));
    } else if (section == "topic_overrides") {
      // The pending entry counts too: with 4095 stored and one pending, the next item fails, so
      // the list never exceeds 4096.
      if (config_.topic_overrides.size() + (entry_ ? 1 : 0) >= kMaxListEntries) {
        return too_many(number, "topic_overrides");
      }
      if (entry_) config_.topic_overrides.push_back(std::move(*entry_));
      entry_.emplace();
      // Only a ros_topic key on the dash line is taken here; any other key there is dropped, and
      // indented lines below can still set both fields.
      if (const auto kv = split_kv(item); kv && kv->first == "ros_topic") entry_->ros_topic = unquote(kv->second);
    }
    return std::nullopt;
  }

  std::optional<std::string> key_value(std::string_view key, std::string_view value, std::size_t number) {
    if (joined_path_is(sections_, "ros2")) {
      if (key == "ros_domain_id") {
        const auto id = parse_i32(value);
        if (!id) return line_error(number, "bad ros_domain_id: " + id.error());
        config_.ros_domain_id = *id;
        return std::nullopt;
      }
      if (key == "namespace") return set(config_.namespace_, value);
      if (key == "enclave") return set(config_.enclave, value);
      if (key == "topic_mangling") return set(config_.topic_mangling, value);
    } else if (joined_path_is(sections_, "ros2/custom_mangling")) {
      if (key == "topic_prefix") return set(config_.topic_prefix, value);
      if (key == "request_prefix") return set(config_.request_prefix, value);
      if (key == "response_prefix") return set(config_.response_prefix, value);
    } else if (joined_path_is(sections_, "discovery") && key == "multicast") {
      // Any other text, such as "True" or "on", sets multicast to false.
      config_.multicast = value == "true" || value == "yes" || value == "1";
      return std::nullopt;
    }
    // Override fields are accepted in the list section or one level below it, and they always go
    // to the most recent item.
    if (entry_ && inside_topic_overrides()) {
      if (key == "ros_topic") return set(entry_->ros_topic, value);
      if (key == "qos_profile") return set(entry_->qos_profile, value);
    }
    return std::nullopt;
  }

  // The innermost section or the one directly enclosing it.
  bool inside_topic_overrides() const {
    const std::size_t n = sections_.size();
    return sections_[n - 1] == "topic_overrides" || (n >= 2 && sections_[n - 2] == "topic_overrides");
  }

  static std::optional<std::string> set(std::string& field, std::string_view value) {
    field = unquote(value);
    return std::nullopt;
  }

  static std::string too_many(std::size_t number, std::string_view list) {
    return line_error(number, "more than " + std::to_string(kMaxListEntries) + " entries in " + std::string(list));
  }

  ShimConfig config_;
  std::vector<std::string_view> sections_;  // open section names, into the text
  std::optional<TopicOverride> entry_;      // the topic override being built
};

// The whole file, or the reason it cannot be had.
std::expected<std::string, std::string> read_file(std::string_view path) {
  // O_CLOEXEC keeps the descriptor out of child processes; every exit path below closes it.
  const int fd = ::open(std::string(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::strerror(errno));
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return std::unexpected(std::strerror(error));
    }
    if (n == 0) break;
    // Checked before appending, so a file of exactly kMaxConfigFileBytes is accepted and one byte
    // more fails.
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxConfigFileBytes) {
      ::close(fd);
      return std::unexpected("file is larger than " + std::to_string(kMaxConfigFileBytes) + " bytes");
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

}  // namespace

std::optional<std::pair<std::string_view, std::string_view>> split_kv(std::string_view line) {
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  // Splits at the first colon, so "ros_topic: /a:b" gives the key ros_topic and the value /a:b.
  return std::pair{trim_white_space(line.substr(0, colon)), trim_white_space(line.substr(colon + 1))};
}

std::expected<ShimConfig, std::string> parse_config_text(std::string_view text) {
  ConfigParser parser;
  if (auto error = for_each_line(text, [&](std::string_view line, std::size_t number) {
        return parser.parse_line(line, number);
      })) {
    return std::unexpected(std::move(*error));
  }
  return std::move(parser).finish();
}

std::expected<ShimConfig, std::string> load_config(std::string_view path) {
  const auto read_error = [&](std::string_view reason) {
    return std::unexpected("read " + std::string(path) + ": " + std::string(reason));
  };
  const auto bytes = read_file(path);
  // Read failures and the UTF-8 check share the "read {path}: " prefix; parse errors do not get
  // it.
  if (!bytes) return read_error(bytes.error());
  // A line feed never occurs inside a multi-byte sequence, so checking line
  // by line finds the line of the first bad byte.
  if (auto bad_line = for_each_line(*bytes, [](std::string_view line, std::size_t number) -> std::optional<std::string> {
        if (trellic_foundation::is_valid_utf8(line)) return std::nullopt;
        return "not valid UTF-8 text (line " + std::to_string(number) + ")";
      })) {
    return read_error(*bad_line);
  }
  return parse_config_text(*bytes);
}

}  // namespace trellic_ros2_shim
