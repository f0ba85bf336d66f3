#pragma once

// The error value of trellic-lint's operations: a message and the chain of
// causes that led to it, outermost first, shown joined by ": ".

#include <string>
#include <vector>

namespace trellic_lint {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // Wraps `cause` (with its own causes) under a new outer message.
  Error(std::string message, Error cause);

  const std::string& message() const { return message_; }
  // The messages of the causes, nearest first.
  const std::vector<std::string>& causes() const { return causes_; }

  // The message followed by every cause, each joined by ": ".
  std::string display_chain() const;

 private:
  std::string message_;
  std::vector<std::string> causes_;
};

}  // namespace trellic_lint
