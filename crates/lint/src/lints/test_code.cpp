/*
 * Decides whether code counts as test code, from its attributes and from its path components.
 * has_cfg_test splits cfg tokens into word pieces with tokens_name_test. That function walks UTF-8
 * code points with alphanumeric_at, so non-ASCII letters stay inside a piece.
 */
#include "lints/test_code.hpp"

#include <cctype>
#include <cwctype>
#include <string_view>

#include "trellic/foundation/utf8.hpp"

namespace trellic_lint::lints {
namespace {

// Whether the code point at `at` of UTF-8 text is a letter or digit, and its
// length. Non-ASCII code points are classified by the C.UTF-8 locale.
std::pair<bool, std::size_t> alphanumeric_at(std::string_view text, std::size_t at) {
  const trellic_foundation::utf8::DecodedScalar scalar = trellic_foundation::utf8::decode_first(text.substr(at));
  if (scalar.value < 0x80) return {std::isalnum(static_cast<int>(scalar.value)) != 0, 1};
  // The locale is created once, on first use. If C.UTF-8 cannot be loaded, every non-ASCII code
  // point counts as a separator.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  const bool alphanumeric =
      utf8 != static_cast<locale_t>(0) && iswalnum_l(static_cast<wint_t>(scalar.value), utf8) != 0;
  return {alphanumeric, scalar.length};
}

bool tokens_name_test(std::string_view tokens) {
  std::size_t piece_start = 0;
  // The loop runs one step past the end, where it acts as a separator, so the last piece is
  // compared too. For "not(test)" the pieces are "not", "test" (closed by ")") and an empty one.
  for (std::size_t at = 0; at <= tokens.size();) {
    bool word = false;
    std::size_t length = 1;
    if (at < tokens.size()) {
      std::tie(word, length) = alphanumeric_at(tokens, at);
      word = word || tokens[at] == '_';
    }
    if (!word) {
      // Pieces are compared exactly, so "tests" or "testing" do not match.
      if (tokens.substr(piece_start, at - piece_start) == "test") return true;
      piece_start = at + length;
    }
    at += length;
  }
  return false;
}

}  // namespace

bool has_cfg_test(const std::vector<syntax::Attribute>& attributes) {
  for (const auto& attribute : attributes) {
    if (attribute.is_named("test")) return true;
    if (attribute.is_named("cfg") && attribute.form == syntax::AttributeForm::List &&
        tokens_name_test(attribute.tokens)) {
      return true;
    }
  }
  return false;
}

bool is_in_test_directory(const std::filesystem::path& path) {
  for (const auto& component : path) {
    const std::string& name = component.native();
    // Every component is compared, leading directories too, so /w/examples/x/src/lib.rs counts.
    if (!trellic_foundation::is_valid_utf8(name)) continue;
    if (name == "tests" || name == "benches" || name == "examples") return true;
  }
  return false;
}

}  // namespace trellic_lint::lints
