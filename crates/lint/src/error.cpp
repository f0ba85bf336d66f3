/*
 * Implements Error's wrapping constructor and the joined display of its chain.
 */
#include "error.hpp"

namespace trellic_lint {

// The cause's own message becomes the nearest cause, followed by its older causes, so the list
// stays in nearest-first order. The strings are moved out because the cause is taken by value.
Error::Error(std::string message, Error cause) : message_(std::move(message)) {
  causes_.reserve(cause.causes_.size() + 1);
  causes_.push_back(std::move(cause.message_));
  for (auto& text : cause.causes_) causes_.push_back(std::move(text));
}

std::string Error::display_chain() const {
  std::string text = message_;
  for (const auto& cause : causes_) text += ": " + cause;
  return text;
}

}  // namespace trellic_lint
