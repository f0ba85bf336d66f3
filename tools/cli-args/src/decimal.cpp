/*
 * Implements strict parsers for command-line numbers. Integers are read digit by digit with
 * checked multiply and add, so the first problem from the left decides the reason. Floats are
 * first matched against a fixed grammar or the words inf, infinity and nan, and only then
 * converted with strtod. strtod therefore never sees text it would accept in part, such as hex or
 * leading spaces.
 */
#include "trellic/cli-args/decimal.hpp"

#include <cctype>
#include <cstdlib>

#include "trellic/foundation/checked.hpp"

namespace trellic_cli_args {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only text is lowered, so word must already be lowercase.
bool equals_ignoring_case(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
  }
  return true;
}

// digits [ "." digits ] [ ("e"|"E") [sign] digits ], with at least one digit
// before the exponent and at least one in it.
bool is_decimal_literal(std::string_view text) {
  // mantissa_digits counts digits on both sides of the point, so ".5" and "5." pass but "." alone
  // does not.
  std::size_t i = 0, mantissa_digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++mantissa_digits;
  }
  if (mantissa_digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  return i == text.size();
}

template <typename Unsigned>
std::expected<Unsigned, std::string> parse_unsigned(std::string_view text) {
  if (text.empty()) return std::unexpected("cannot parse integer from empty string");
  std::string_view digits = text;
  // A lone "+" is kept as the digits, so it fails as an invalid digit rather than as an empty
  // string.
  if (digits.size() > 1 && digits.front() == '+') digits.remove_prefix(1);
  Unsigned value = 0;
  for (char c : digits) {
    if (!is_digit(c)) return std::unexpected("invalid digit found in string");
    // Overflow is caught at the step where it happens. For u32, "4294967296" fails when 6 is added
    // to 4294967290. A non-digit earlier in the text is found before any later overflow.
    auto shifted = trellic_foundation::checked::mul<Unsigned>(value, 10);
    auto added = shifted ? trellic_foundation::checked::add<Unsigned>(*shifted, Unsigned(c - '0')) : std::nullopt;
    if (!added) return std::unexpected("number too large to fit in target type");
    value = *added;
  }
  return value;
}

}  // namespace

std::expected<std::uint32_t, std::string> parse_u32(std::string_view text) {
  return parse_unsigned<std::uint32_t>(text);
}

std::expected<std::uint64_t, std::string> parse_u64(std::string_view text) {
  return parse_unsigned<std::uint64_t>(text);
}

std::expected<double, std::string> parse_f64(std::string_view text) {
  if (text.empty()) return std::unexpected("cannot parse float from empty string");
  std::string_view unsigned_part = text;
  // Only one sign is stripped, so "--1" reaches the grammar check with a leading '-' and is
  // refused.
  if (unsigned_part.front() == '+' || unsigned_part.front() == '-') unsigned_part.remove_prefix(1);
  const bool special = equals_ignoring_case(unsigned_part, "inf") ||
                       equals_ignoring_case(unsigned_part, "infinity") || equals_ignoring_case(unsigned_part, "nan");
  if (!special && !is_decimal_literal(unsigned_part)) return std::unexpected("invalid float literal");
  // The grammar is checked above, so strtod (C locale) reads all of it.
  const std::string copy(text);
  // On overflow strtod returns HUGE_VAL, which is infinity for double, and on underflow it returns
  // zero, as the header promises.
  return std::strtod(copy.c_str(), nullptr);
}

}  // namespace trellic_cli_args
