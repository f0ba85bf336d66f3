#pragma once

// A parsed Rust source file: the grammar's concrete syntax tree over the
// file's text, with positions in lines and character columns.

#include <tree_sitter/api.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trellic_lint::syntax {

// Line counted from 1; column counted from 0 in characters (code points).
struct Position {
  std::uint64_t line = 0;
  std::uint64_t column = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

class Node {
 public:
  Node() = default;
  Node(TSNode node, std::string_view source) : node_(node), source_(source) {}

  bool is_null() const { return ts_node_is_null(node_); }
  explicit operator bool() const { return !is_null(); }

  // The grammar's name of the node: "function_item", "unsafe", "+", ...
  std::string_view kind() const { return ts_node_type(node_); }
  bool is(std::string_view kind_name) const { return !is_null() && kind() == kind_name; }
  bool is_named() const { return ts_node_is_named(node_); }

  // The node's source text: for a token its printed form, for a token tree
  // its tokens as written.
  std::string_view text() const;
  Position start() const;

  Node parent() const { return wrap(ts_node_parent(node_)); }
  Node field(std::string_view name) const {
    return wrap(ts_node_child_by_field_name(node_, name.data(), static_cast<std::uint32_t>(name.size())));
  }
  std::uint32_t child_count() const { return ts_node_child_count(node_); }
  Node child(std::uint32_t index) const { return wrap(ts_node_child(node_, index)); }
  Node first_named_child() const { return wrap(ts_node_named_child(node_, 0)); }
  Node previous_sibling() const { return wrap(ts_node_prev_sibling(node_)); }
  // The first direct child of the given kind, named or not.
  Node child_of_kind(std::string_view kind_name) const;

  TSNode raw() const { return node_; }
  std::string_view source() const { return source_; }

  friend bool operator==(const Node& a, const Node& b) { return ts_node_eq(a.node_, b.node_); }

 private:
  Node wrap(TSNode node) const { return Node(node, source_); }

  TSNode node_{};
  std::string_view source_;
};

struct ParseError {
  std::string message;
  Position position;
};

// One parsed file. It refers to the text it was parsed from, which must
// outlive it.
class RustTree {
 public:
  Node root() const { return Node(ts_tree_root_node(tree_.get()), source_); }
  std::string_view source() const { return source_; }

 private:
  friend std::expected<RustTree, ParseError> parse_rust(std::string_view source);
  struct TreeDeleter {
    void operator()(TSTree* tree) const { ts_tree_delete(tree); }
  };
  RustTree(TSTree* tree, std::string_view source) : tree_(tree), source_(source) {}

  std::unique_ptr<TSTree, TreeDeleter> tree_;
  std::string_view source_;
};

// Parses a whole file. A file with a syntax error fails with a message and
// the position of the first error in source order.
std::expected<RustTree, ParseError> parse_rust(std::string_view source);

// Visits `root` and every node below it, depth first in source order,
// without recursion. `enter(node)` runs before a node's children and returns
// whether to go into them; `leave(node)` runs after the children of every
// node that was entered. Token trees (the arguments of macro invocations and
// attributes, the rules of macro definitions) are never gone into.
template <class Enter, class Leave>
void walk(Node root, Enter&& enter, Leave&& leave);

bool is_token_tree(Node node);

}  // namespace trellic_lint::syntax

#include "syntax/rust_tree_walk.inl"
