/*
 * Renders a WireError as debug text, choosing the fields by its kind, so each case prints only the
 * data that kind carries: counts and offset, the four magic octets, the locator kind, a message,
 * or the two encapsulation octets.
 */
#include "trellic/rtps/wire/wire_error.hpp"

namespace trellic_rtps {

std::string WireError::to_string() const {
  switch (kind) {
    case WireErrorKind::Truncated:
      return "Truncated { needed: " + std::to_string(needed) + ", offset: " + std::to_string(offset) + " }";
    case WireErrorKind::BadMagic:
      return "BadMagic([" + std::to_string(magic[0]) + ", " + std::to_string(magic[1]) + ", " +
             std::to_string(magic[2]) + ", " + std::to_string(magic[3]) + "])";
    case WireErrorKind::InvalidLocatorKind:
      return "InvalidLocatorKind(" + std::to_string(locator_kind) + ")";
    case WireErrorKind::Malformed:
      return std::string("Malformed(\"") + text + "\")";
    case WireErrorKind::UnsupportedEncapsulation:
      return "UnsupportedEncapsulation([" + std::to_string(encapsulation[0]) + ", " +
             std::to_string(encapsulation[1]) + "])";
    case WireErrorKind::Unsupported:
      return std::string("Unsupported(\"") + text + "\")";
  }
  // Reached only for a kind value outside the enumerators handled above.
  return "WireError";
}

}  // namespace trellic_rtps
