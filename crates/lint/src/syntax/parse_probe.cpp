/*
 * Decides whether a source may be parsed in this process. A cheap count of non-blank bytes lets
 * small sources through. A larger one is parsed once in a forked child, and the child's exit
 * status decides.
 */
#include "syntax/parse_probe.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <tree_sitter/api.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

extern "C" const TSLanguage* tree_sitter_rust();

namespace trellic_lint::syntax {
namespace {

// Well below the 65535 stack entries, allowing for entries that error
// recovery adds without consuming input.
constexpr std::size_t kDirectParseTokenBytes = 32768;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

bool is_small_enough_to_parse_directly(std::string_view source) {
  std::size_t token_bytes = 0;
  for (const char c : source) {
    // The count stops as soon as it passes 32768. For example, 40000 bytes of which 10000 are
    // blanks give 30000 and pass.
    if (!is_blank(c) && ++token_bytes > kDirectParseTokenBytes) return false;
  }
  return true;
}

bool parser_survives(std::string_view source) {
  const pid_t child = ::fork();
  // A failed fork counts as not surviving, so the source is refused.
  if (child < 0) return false;
  if (child == 0) {
    const int null_fd = ::open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      ::dup2(null_fd, STDOUT_FILENO);
      ::dup2(null_fd, STDERR_FILENO);
    }
    TSParser* parser = ts_parser_new();
    // _exit ends the child without running the exit handlers and stream flushes it inherited from
    // the parent.
    if (parser == nullptr || !ts_parser_set_language(parser, tree_sitter_rust())) ::_exit(1);
    TSTree* tree = ts_parser_parse_string(parser, nullptr, source.data(), static_cast<std::uint32_t>(source.size()));
    if (tree != nullptr) ts_tree_delete(tree);
    ts_parser_delete(parser);
    ::_exit(0);
  }
  int status = 0;
  // waitpid is retried on EINTR, and any other failure counts as not surviving.
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace trellic_lint::syntax
