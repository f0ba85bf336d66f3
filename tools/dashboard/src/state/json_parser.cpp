/*
 * Reads JSON text into a tree of Val by recursive descent and gives typed access to object
 * members. parse_value starts at depth 0, and each array or object level adds one, up to
 * kMaxDepth. Strings, numbers and keywords are leaves, and numbers keep their raw text until
 * get_u32 or get_u64 converts it. The first error stops the read and is returned as text, and pos_
 * marks where reading stopped.
 */
#include "state/json_parser.hpp"

#include <charconv>
#include <cstdio>

namespace trellic_dashboard::state {

namespace {

bool is_json_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A number is taken greedily over these bytes without checking its grammar, so "1-2e+" becomes one
// Num; the field readers decide later whether its text is usable.
bool is_number_byte(char c) {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

template <typename Unsigned>
std::optional<Unsigned> unsigned_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // Only bare digits pass, so "1.0", "-1" and "1e3" give no value, while from_chars still refuses
  // "4294967296" for 32 bits as out of range.
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  Unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

template <typename Unsigned>
std::optional<Unsigned> unsigned_member(const Val& object, std::string_view key) {
  const Val* value = object.member(key);
  if (value == nullptr) return std::nullopt;
  const auto* number = value->as<Val::Num>();
  if (number == nullptr) return std::nullopt;
  return unsigned_decimal<Unsigned>(number->text);
}

}  // namespace

// A linear scan that stops at the first match, so for {"a":1,"a":2} member("a") gives 1.
const Val* Val::member(std::string_view key) const {
  const auto* object = as<Obj>();
  if (object == nullptr) return nullptr;
  for (const auto& [name, value] : object->members) {
    if (name == key) return &value;
  }
  return nullptr;
}

std::optional<std::uint32_t> Val::get_u32(std::string_view key) const {
  return unsigned_member<std::uint32_t>(*this, key);
}

std::optional<std::uint64_t> Val::get_u64(std::string_view key) const {
  return unsigned_member<std::uint64_t>(*this, key);
}

void JsonParser::skip_whitespace() {
  while (!at_end() && is_json_whitespace(data_[pos_])) ++pos_;
}

std::expected<Val, std::string> JsonParser::parse_value() { return parse_value_at_depth(0); }

// depth counts the containers already open around this value.
std::expected<Val, std::string> JsonParser::parse_value_at_depth(std::size_t depth) {
  skip_whitespace();
  if (at_end()) return std::unexpected("unexpected eof");
  const char c = data_[pos_];
  if (c == '"') {
    auto text = parse_string();
    if (!text) return std::unexpected(std::move(text.error()));
    return Val(Val::Str{std::move(*text)});
  }
  if (c == '-' || (c >= '0' && c <= '9')) return parse_number();
  if (c == 't' || c == 'f' || c == 'n') return parse_keyword();
  if (c == '[' || c == '{') {
    // With 256 containers open, one more opening bracket is refused, so a body of thousands of '['
    // fails here long before the stack runs deep.
    if (depth >= kMaxDepth) return std::unexpected("nesting too deep");
    return c == '[' ? parse_array(depth + 1) : parse_object(depth + 1);
  }
  char text[64];
  // pos_ counts from the start of the whole data, including any offset given to the constructor:
  // in "[1,]" the ']' at index 3 gives "unexpected byte 0x5d at 3".
  std::snprintf(text, sizeof text, "unexpected byte 0x%02x at %zu", static_cast<unsigned char>(c), pos_);
  return std::unexpected(std::string(text));
}

Val JsonParser::parse_number() {
  const std::size_t start = pos_;
  // A minus sign is allowed only as the first byte, so the dispatch above never calls this on an
  // empty number.
  if (data_[pos_] == '-') ++pos_;
  while (!at_end() && is_number_byte(data_[pos_])) ++pos_;
  return Val(Val::Num{std::string(data_.substr(start, pos_ - start))});
}

std::expected<Val, std::string> JsonParser::parse_keyword() {
  const std::string_view rest = data_.substr(pos_);
  // Only the needed prefix is checked, so "trueX" reads as true and leaves X for the enclosing
  // array or object loop to refuse.
  if (data_[pos_] == 'n') {
    if (!rest.starts_with("null")) return std::unexpected("expected null");
    pos_ += 4;
    return Val(Val::Null{});
  }
  if (rest.starts_with("true")) {
    pos_ += 4;
    return Val(Val::Bool{true});
  }
  if (rest.starts_with("false")) {
    pos_ += 5;
    return Val(Val::Bool{false});
  }
  return std::unexpected("expected bool");
}

std::expected<Val, std::string> JsonParser::parse_array(std::size_t depth) {
  ++pos_;
  skip_whitespace();
  Val::Arr array;
  // An empty array ends at once; otherwise a ']' right after a ',' is taken as the start of a
  // value and refused as an unexpected byte.
  if (!at_end() && data_[pos_] == ']') {
    ++pos_;
    return Val(std::move(array));
  }
  for (;;) {
    auto item = parse_value_at_depth(depth);
    // The failed result is passed up unchanged, so the deepest error text reaches the client.
    if (!item) return item;
    array.items.push_back(std::move(*item));
    skip_whitespace();
    if (at_end()) return std::unexpected("expected ',' or ']'");
    const char c = data_[pos_++];
    if (c == ']') return Val(std::move(array));
    if (c != ',') return std::unexpected("expected ',' or ']'");
  }
}

std::expected<Val, std::string> JsonParser::parse_object(std::size_t depth) {
  ++pos_;
  skip_whitespace();
  Val::Obj object;
  if (!at_end() && data_[pos_] == '}') {
    ++pos_;
    return Val(std::move(object));
  }
  for (;;) {
    // Skips white space after a comma; since a key must be a string, a trailing comma before '}'
    // fails with "expected string".
    skip_whitespace();
    auto key = parse_string();
    if (!key) return std::unexpected(std::move(key.error()));
    skip_whitespace();
    if (at_end() || data_[pos_] != ':') return std::unexpected("expected ':'");
    ++pos_;
    auto value = parse_value_at_depth(depth);
    if (!value) return value;
    // Repeated keys are all kept in order; the readers see only the first.
    object.members.emplace_back(std::move(*key), std::move(*value));
    skip_whitespace();
    if (at_end()) return std::unexpected("expected ',' or '}'");
    const char c = data_[pos_++];
    if (c == '}') return Val(std::move(object));
    if (c != ',') return std::unexpected("expected ',' or '}'");
  }
}

std::expected<std::string, std::string> JsonParser::parse_string() {
  if (at_end() || data_[pos_] != '"') return std::unexpected("expected string");
  ++pos_;
  std::string text;
  while (!at_end()) {
    const char c = data_[pos_];
    if (c == '"') {
      ++pos_;
      return text;
    }
    if (c == '\\') {
      // A backslash as the last byte ends the loop and is reported as an unterminated string.
      if (pos_ + 1 >= data_.size()) break;
      const char escaped = data_[pos_ + 1];
      pos_ += 2;
      switch (escaped) {
        case 'n': text += '\n'; break;
        case 'r': text += '\r'; break;
        case 't': text += '\t'; break;
        default: text += escaped; break;  // \" \\ \/ and the rest: the character itself
      }
      continue;
    }
    text += c;
    ++pos_;
  }
  // After a failure pos_ stands at the end of the data.
  pos_ = data_.size();
  return std::unexpected("unterminated string");
}

}  // namespace trellic_dashboard::state
