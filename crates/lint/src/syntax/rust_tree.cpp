#include "syntax/rust_tree.hpp"

#include <memory>
#include <optional>
#include <string>

#include "syntax/parse_probe.hpp"
#include "syntax/parse_repair.hpp"

extern "C" const TSLanguage* tree_sitter_rust();

namespace trellic_lint::syntax {
namespace {

constexpr std::size_t kShownTokenBytes = 40;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Deeper trees are refused: no hand-written Rust comes near, and the lints'
// parent and sibling look-ups cost time in proportion to the depth.
constexpr std::size_t kMaxNesting = 2048;

// Rounds of blanking at a parse error before a file counts as unparsable.
constexpr int kMaxRepairRounds = 32;

struct ParserDeleter {
  void operator()(TSParser* parser) const { ts_parser_delete(parser); }
};
struct TreeDeleter {
  void operator()(TSTree* tree) const { ts_tree_delete(tree); }
};
using OwnedTree = std::unique_ptr<TSTree, TreeDeleter>;

OwnedTree parse_text(TSParser* parser, std::string_view text) {
  return OwnedTree(ts_parser_parse_string_encoding(parser, nullptr, text.data(), static_cast<std::uint32_t>(text.size()),
                                                   TSInputEncodingUTF8));
}

std::uint64_t count_code_points(std::string_view bytes) {
  std::uint64_t count = 0;
  for (const char c : bytes) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// The first character-complete prefix of at most kShownTokenBytes bytes.
std::string shown_token(std::string_view text) {
  if (const auto line_end = text.find('\n'); line_end != std::string_view::npos) text = text.substr(0, line_end);
  if (text.size() <= kShownTokenBytes) return std::string(text);
  std::size_t cut = kShownTokenBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

// The first node deeper than kMaxNesting, in source order.
std::optional<Node> first_too_deep(Node root) {
  TSTreeCursor cursor = ts_tree_cursor_new(root.raw());
  std::size_t depth = 0;
  std::optional<Node> found;
  for (;;) {
    if (depth > kMaxNesting) {
      found = Node(ts_tree_cursor_current_node(&cursor), root.source());
      break;
    }
    if (ts_tree_cursor_goto_first_child(&cursor)) {
      ++depth;
      continue;
    }
    bool done = false;
    while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
      if (!ts_tree_cursor_goto_parent(&cursor)) {
        done = true;
        break;
      }
      --depth;
    }
    if (done) break;
  }
  ts_tree_cursor_delete(&cursor);
  return found;
}

// The first error or missing node in source order below `root`; token
// trees are searched too.
std::optional<Node> first_error(Node root) {
  std::vector<Node> pending{root};
  while (!pending.empty()) {
    const Node node = pending.back();
    pending.pop_back();
    if (node.is("ERROR") || ts_node_is_missing(node.raw())) return node;
    if (!ts_node_has_error(node.raw())) continue;
    for (std::uint32_t i = node.child_count(); i > 0; --i) pending.push_back(node.child(i - 1));
  }
  return std::nullopt;
}

// The tree of a shadow copy of `source` (parse_repair.hpp) when that parses
// without errors; its nodes are read against `source`. A large shadow goes
// through the stack-depth probe like the file itself: its error recovery
// may take another course.
OwnedTree parse_shadow(TSParser* parser, std::string_view source) {
  std::string shadow = rewrite_rejected_tokens(source);
  for (int round = 0; round <= kMaxRepairRounds; ++round) {
    if (!is_small_enough_to_parse_directly(shadow) && !parser_survives(shadow)) return nullptr;
    OwnedTree tree = parse_text(parser, shadow);
    if (tree == nullptr) return nullptr;
    const TSNode root = ts_tree_root_node(tree.get());
    if (!ts_node_has_error(root)) return tree;
    const auto error = first_error(Node(root, shadow));
    if (!error || !blank_rejected_construct(shadow, ts_node_start_byte(error->raw()), ts_node_end_byte(error->raw()))) {
      return nullptr;
    }
  }
  return nullptr;
}

ParseError describe(Node error) {
  if (ts_node_is_missing(error.raw())) {
    return {"expected `" + std::string(error.kind()) + "`", error.start()};
  }
  // An error node starts at its first token.
  Node token = error;
  while (token.child_count() > 0) token = token.child(0);
  const std::string_view text = token.text().empty() ? error.text() : token.text();
  if (text.empty()) return {"unexpected end of input", error.start()};
  return {"unexpected `" + shown_token(text) + "`", error.start()};
}

}  // namespace

std::string_view Node::text() const {
  const std::uint32_t start = ts_node_start_byte(node_);
  const std::uint32_t end = ts_node_end_byte(node_);
  if (start > source_.size() || end < start) return {};
  return source_.substr(start, std::min<std::size_t>(end, source_.size()) - start);
}

Position Node::start() const {
  const std::uint32_t byte = std::min<std::size_t>(ts_node_start_byte(node_), source_.size());
  const TSPoint point = ts_node_start_point(node_);
  std::uint32_t line_start = point.column <= byte ? byte - point.column : 0;
  // A byte-order mark before the first line is not part of the text.
  if (line_start == 0 && byte >= kByteOrderMark.size() && source_.starts_with(kByteOrderMark)) {
    line_start = kByteOrderMark.size();
  }
  return {std::uint64_t{point.row} + 1, count_code_points(source_.substr(line_start, byte - line_start))};
}

Node Node::child_of_kind(std::string_view kind_name) const {
  for (std::uint32_t i = 0; i < child_count(); ++i) {
    if (const Node candidate = child(i); candidate.kind() == kind_name) return candidate;
  }
  return {};
}

bool is_token_tree(Node node) {
  const std::string_view kind = node.kind();
  return kind == "token_tree" || kind == "token_tree_pattern" || kind == "macro_rule";
}

std::expected<RustTree, ParseError> parse_rust(std::string_view source) {
  std::unique_ptr<TSParser, ParserDeleter> parser(ts_parser_new());
  if (!ts_parser_set_language(parser.get(), tree_sitter_rust())) {
    return std::unexpected(ParseError{"the Rust grammar does not fit this tree-sitter library", {1, 0}});
  }
  if (source.size() > UINT32_MAX) return std::unexpected(ParseError{"file too large to parse", {1, 0}});
  if (!is_small_enough_to_parse_directly(source) && !parser_survives(source)) {
    return std::unexpected(ParseError{"the parser cannot read this file: nesting too deep", {1, 0}});
  }
  OwnedTree tree = parse_text(parser.get(), source);
  if (tree == nullptr) return std::unexpected(ParseError{"the parser gave up", {1, 0}});
  if (ts_node_has_error(ts_tree_root_node(tree.get()))) {
    OwnedTree shadow_tree = parse_shadow(parser.get(), source);
    if (shadow_tree == nullptr) {
      // The error reported is the file's own, not the shadow's.
      const auto error = first_error(Node(ts_tree_root_node(tree.get()), source));
      return std::unexpected(error ? describe(*error) : ParseError{"syntax error", {1, 0}});
    }
    tree = std::move(shadow_tree);
  }
  RustTree parsed(tree.release(), source);
  if (const auto deep = first_too_deep(parsed.root())) {
    return std::unexpected(
        ParseError{"nesting deeper than " + std::to_string(kMaxNesting) + " levels", deep->start()});
  }
  return parsed;
}

}  // namespace trellic_lint::syntax
