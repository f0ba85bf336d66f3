#pragma once

// The walk of rust_tree.hpp, kept apart because it is a template.

namespace trellic_lint::syntax {

template <class Enter, class Leave>
void walk(Node root, Enter&& enter, Leave&& leave) {
  if (root.is_null()) return;
  TSTreeCursor cursor = ts_tree_cursor_new(root.raw());
  const std::string_view source = root.source();
  const auto current = [&] { return Node(ts_tree_cursor_current_node(&cursor), source); };
  for (;;) {
    const Node node = current();
    const bool entered = enter(node) && !is_token_tree(node);
    if (entered && ts_tree_cursor_goto_first_child(&cursor)) continue;
    if (entered) leave(node);
    // Climb until a next sibling exists, leaving each parent on the way.
    bool done = false;
    while (!ts_tree_cursor_goto_next_sibling(&cursor)) {
      if (!ts_tree_cursor_goto_parent(&cursor)) {
        done = true;
        break;
      }
      leave(current());
    }
    if (done) break;
  }
  ts_tree_cursor_delete(&cursor);
}

}  // namespace trellic_lint::syntax
