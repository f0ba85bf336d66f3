/*
 * Makes the shadow text for a re-parse. rewrite_rejected_tokens changes single bytes in one pass
 * over the source. blank_rejected_construct is called once per parse error and turns a span into
 * spaces. Both overwrite bytes in place and keep line ends, so the shadow keeps the source's
 * length and line breaks.
 */
#include "syntax/parse_repair.hpp"

namespace trellic_lint::syntax {
namespace {

bool is_identifier_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // Every byte from 0x80 up counts, so any non-ASCII character continues a word; `| 0x20` folds
  // upper-case letters to lower case.
  return byte >= 0x80 || byte == '_' || (byte >= '0' && byte <= '9') || ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z');
}

bool is_identifier_start(char c) { return is_identifier_byte(c) && !(c >= '0' && c <= '9'); }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::size_t skip_blanks(std::string_view text, std::size_t at) {
  while (at < text.size() && is_blank(text[at])) ++at;
  return at;
}

// Whether `word` stands at `at` as a whole identifier; a raw identifier
// (r#word) does not count.
bool word_at(std::string_view text, std::size_t at, std::string_view word) {
  if (text.substr(at, word.size()) != word) return false;
  // A preceding identifier byte means the match is the tail of a longer word, and a preceding '#'
  // means it is a raw identifier.
  if (at > 0 && (is_identifier_byte(text[at - 1]) || text[at - 1] == '#')) return false;
  return at + word.size() == text.size() || !is_identifier_byte(text[at + word.size()]);
}

// Spaces for every byte but line ends, so lines and lengths stay.
void blank(std::string& text, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r') text[i] = ' ';
  }
}

// The end of the bracketed group that opens at `open` ('['), past its
// closing bracket; npos when it does not close.
std::size_t group_end(std::string_view text, std::size_t open) {
  std::size_t depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    // Every opening bracket deepens and every closing one ends a level, whatever its kind. From
    // the '[' of `#[cfg(x)]` the depth reaches 2, and the result is the index just past ']'.
    if (text[i] == '[' || text[i] == '(' || text[i] == '{') ++depth;
    if (text[i] == ']' || text[i] == ')' || text[i] == '}') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::string rewrite_rejected_tokens(std::string_view source) {
  std::string shadow(source);
  for (std::size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    if (c == '~') {
      shadow[i] = '@';
    } else if (c == '$') {
      // A `$` before anything else, including the end of the text, becomes '@'.
      const bool starts_metavariable =
          i + 1 < source.size() && (is_identifier_start(source[i + 1]) || source[i + 1] == '(');
      if (!starts_metavariable) shadow[i] = '@';
    } else if (c == 't' && word_at(source, i, "try")) {
      const std::size_t bang = skip_blanks(source, i + 3);
      // `try!` becomes `tr_!`, an ordinary macro name, while `try != x` is left alone.
      if (bang < source.size() && source[bang] == '!' && source.substr(bang, 2) != "!=") shadow[i + 2] = '_';
    } else if (c == '&' && word_at(source, i + 1, "raw")) {
      const std::size_t next = skip_blanks(source, i + 4);
      // `&raw x` becomes `&ra_ x`; i + 4 is the position just past `&raw`.
      if (!word_at(source, next, "const") && !word_at(source, next, "mut")) shadow[i + 2] = '_';
    }
  }
  return shadow;
}

bool blank_rejected_construct(std::string& shadow, std::size_t error_start, std::size_t error_end) {
  const std::string_view text(shadow);
  // An empty span or one past the end blanks nothing.
  if (error_end > text.size() || error_start >= error_end) return false;
  const std::string_view error = text.substr(error_start, error_end - error_start);
  if (word_at(text, error_start, "where")) {
    const std::size_t after = skip_blanks(text, error_end);
    // Only a where clause followed directly by ';' is taken, as the clause of a unit struct. The
    // error span is blanked and the ';' stays.
    if (after < text.size() && text[after] == ';') {
      blank(shadow, error_start, error_end);
      return true;
    }
  }
  // An attribute inside the erroneous span, or right after it.
  std::size_t hash = error.find("#[");
  if (hash != std::string_view::npos) {
    hash += error_start;
  } else if (const std::size_t after = skip_blanks(text, error_end); text.substr(after, 2) == "#[") {
    hash = after;
  } else {
    return false;
  }
  // hash + 1 is the '[' after '#', so the blanking runs through the matching ']', and an attribute
  // that never closes is left alone.
  const std::size_t end = group_end(text, hash + 1);
  if (end == std::string_view::npos) return false;
  blank(shadow, hash, end);
  return true;
}

}  // namespace trellic_lint::syntax
