/*
 * Checks each argument in order with trellic_foundation::is_valid_utf8 and stops at the first
 * invalid one, reporting its 1-based position; an empty list succeeds.
 */
#include "trellic/cli-args/utf8_arguments.hpp"

#include "trellic/foundation/utf8.hpp"

namespace trellic_cli_args {

std::expected<void, std::string> require_utf8_arguments(std::span<const std::string> args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (!trellic_foundation::is_valid_utf8(args[i])) {
      return std::unexpected("argument " + std::to_string(i + 1) + " is not valid UTF-8");
    }
  }
  return {};
}

}  // namespace trellic_cli_args
