/*
 * Builds a back end's German message by kind: NotRoot uses the back end's own text, Spawn adds the
 * OS error text, Failed shows the exit code as Some(n) or None before the untrimmed standard
 * error, and EmptyGroup is fixed.
 */
#include "backend_error.hpp"

#include "os_error.hpp"

namespace trellic_chaos {

std::string backend_message(const BackendError& error, const BackendNames& names) {
  switch (error.kind) {
    case BackendErrorKind::NotRoot:
      return std::string(names.not_root);
    case BackendErrorKind::Spawn:
      return "konnte " + std::string(names.program) + " nicht starten: " + os_error_text(error.os_error);
    case BackendErrorKind::Failed: {
      const std::string code = error.exit_code ? "Some(" + std::to_string(*error.exit_code) + ")" : "None";
      return std::string(names.program) + " fehlgeschlagen (exit " + code + "): " + error.stderr_text;
    }
    case BackendErrorKind::EmptyGroup:
      return "beide Gruppen muessen >=1 IP enthalten";
  }
  return {};
}

}  // namespace trellic_chaos
