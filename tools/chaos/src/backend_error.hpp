#pragma once

// The error that the tc, partition and endpoint-flap back ends share: the
// caller is not root, the external program did not start, or it ended
// unsuccessfully. Each back end names its program and its not-root text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trellic_chaos {

enum class BackendErrorKind : std::uint8_t {
  NotRoot,     // the effective user id is not 0; nothing was started
  Spawn,       // the program did not start; os_error says why
  Failed,      // it ended other than with status 0
  EmptyGroup,  // partitions only: a host group without entries
};

struct BackendError {
  BackendErrorKind kind = BackendErrorKind::Failed;
  int os_error = 0;               // Spawn
  std::optional<int> exit_code;   // Failed: absent when a signal ended it
  std::string stderr_text;        // Failed: all of it, decoded lossily, untrimmed
};

struct BackendNames {
  std::string_view program;   // "tc"
  std::string_view not_root;  // the NotRoot message
};

// "konnte tc nicht starten: ...", "tc fehlgeschlagen (exit Some(2)): ...".
std::string backend_message(const BackendError& error, const BackendNames& names);

// A back end's error type: the shared shape with the back end's own texts.
template <const BackendNames& Names>
struct BackendErrorOf : BackendError {
  BackendErrorOf() = default;
  BackendErrorOf(BackendError error) : BackendError(std::move(error)) {}
  std::string message() const { return backend_message(*this, Names); }
};

}  // namespace trellic_chaos
