/*
 * Shared helpers for the two hot-path lints: a whole-word marker search over doc text, and a split
 * of a call expression into its last two path segments.
 */
#include "lints/hot_path.hpp"

namespace trellic_lint::lints::hot_path {
namespace {

bool is_word_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

bool contains_whole_word(std::string_view text, std::string_view marker) {
  // Every occurrence is tried in turn, so a longer word that starts with the marker does not hide
  // a later exact one. With marker "a-b" and text "a-bc a-b", the match at 0 fails on "c" and the
  // match at 5 succeeds.
  for (std::size_t at = text.find(marker); at != std::string_view::npos; at = text.find(marker, at + 1)) {
    const std::size_t end = at + marker.size();
    if (end == text.size() || !is_word_byte(text[end])) return true;
  }
  return false;
}

std::optional<std::pair<std::string_view, std::string_view>> constructor_call(syntax::Node call_expression) {
  const auto segments = syntax::path_call_segments(call_expression);
  if (!segments || segments->size() < 2) return std::nullopt;
  // For a call of a::Vec::new this yields ("Vec", "new"); a one-segment call such as f() yields
  // nothing.
  return std::pair{(*segments)[segments->size() - 2].text(), segments->back().text()};
}

}  // namespace trellic_lint::lints::hot_path
