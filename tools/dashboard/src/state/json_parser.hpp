#pragma once

// A small, lenient JSON reader for the bodies posted to the injection routes.
// Numbers keep their source text until a field reader converts them; text
// after the value is not looked at; the first error is a short English text
// that goes back to the client.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace trellic_dashboard::state {

class Val {
 public:
  struct Str {
    std::string text;
  };
  struct Num {
    std::string text;  // exactly the input bytes that formed the number
  };
  struct Bool {
    bool value;
  };
  struct Null {};
  struct Arr {
    std::vector<Val> items;
  };
  struct Obj {
    std::vector<std::pair<std::string, Val>> members;  // document order; keys may repeat
  };
  using Kind = std::variant<Str, Num, Bool, Null, Arr, Obj>;

  Val(Kind kind) : kind_(std::move(kind)) {}

  const Kind& kind() const { return kind_; }
  template <typename T>
  const T* as() const {
    return std::get_if<T>(&kind_);
  }

  // The value of the first member named key, when this is an object.
  const Val* member(std::string_view key) const;

  // The first member named key, when it is a number written as an unsigned
  // decimal (one optional plus sign, digits only) that fits the width.
  std::optional<std::uint32_t> get_u32(std::string_view key) const;
  std::optional<std::uint64_t> get_u64(std::string_view key) const;

 private:
  Kind kind_;
};

class JsonParser {
 public:
  // Arrays and objects nested deeper than this are refused with
  // "nesting too deep", so hostile input cannot exhaust the stack.
  static constexpr std::size_t kMaxDepth = 256;

  explicit JsonParser(std::string_view data, std::size_t pos = 0) : data_(data), pos_(pos) {}

  // One value after optional whitespace; pos then stands right after it.
  std::expected<Val, std::string> parse_value();
  // One quoted string starting exactly at pos.
  std::expected<std::string, std::string> parse_string();

  std::size_t pos() const { return pos_; }

 private:
  std::expected<Val, std::string> parse_value_at_depth(std::size_t depth);
  std::expected<Val, std::string> parse_array(std::size_t depth);
  std::expected<Val, std::string> parse_object(std::size_t depth);
  std::expected<Val, std::string> parse_keyword();
  Val parse_number();
  void skip_whitespace();
  bool at_end() const { return pos_ >= data_.size(); }

  std::string_view data_;
  std::size_t pos_;
};

}  // namespace trellic_dashboard::state
