#pragma once

// Counts the enclosing items of one sort (test items, hot-path items) during
// a walk: an item raises the count when it is entered and lowers it again
// when the walk leaves it.

#include <cstdint>
#include <vector>

#include "syntax/rust_tree.hpp"

namespace trellic_lint::lints {

class ScopedDepth {
 public:
  void enter(syntax::Node item) { raised_.push_back(item); }
  void leave(syntax::Node node) {
    if (!raised_.empty() && raised_.back() == node) raised_.pop_back();
  }
  std::uint64_t depth() const { return raised_.size(); }

 private:
  std::vector<syntax::Node> raised_;
};

}  // namespace trellic_lint::lints
