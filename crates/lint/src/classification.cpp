/*
 * Looks for the safety marker in the opening lines of a lib.rs text and maps the word after it to
 * a Classification. parse_from_lib_rs scans line by line and stops at the first line holding the
 * marker, whether or not its word names a class. token_after_marker cuts that word out by decoding
 * whole scalars.
 */
#include "classification.hpp"

#include <array>
#include <cstdint>
#include <string>

#include "trellic/foundation/unicode_properties.hpp"
#include "trellic/foundation/utf8.hpp"

namespace trellic_lint::classification {
namespace {

constexpr std::string_view kMarker = "Safety classification: **";
constexpr std::size_t kLinesLooked = 60;

// The token ends at the first Unicode white space, '*' or '(', so "Safe**" gives "Safe" and "safe
// (x)" gives "safe". Ill-formed bytes decode with a length of at least 1, so the loop always
// advances.
std::string_view token_after_marker(std::string_view rest) {
  std::size_t end = 0;
  while (end < rest.size()) {
    const trellic_foundation::utf8::DecodedScalar scalar = trellic_foundation::utf8::decode_first(rest.substr(end));
    if (trellic_foundation::unicode::is_white_space(scalar.value) || scalar.value == U'*' || scalar.value == U'(') break;
    end += scalar.length;
  }
  return rest.substr(0, end);
}

}  // namespace

std::optional<Classification> parse_from_lib_rs(std::string_view lib_rs) {
  std::size_t start = 0;
  // At most kLinesLooked lines are read. A trailing "\r" is dropped, so CRLF files match the same
  // way.
  for (std::size_t line_number = 0; line_number < kLinesLooked && start < lib_rs.size(); ++line_number) {
    const std::size_t end = std::min(lib_rs.find('\n', start), lib_rs.size());
    std::string_view line = lib_rs.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);

    const std::size_t marker = line.find(kMarker);
    if (marker == std::string_view::npos) continue;

    std::string token(token_after_marker(line.substr(marker + kMarker.size())));
    // A marker followed directly by "**" leaves an empty token and gives no class.
    if (token.empty()) return std::nullopt;
    // Only ASCII letters are upper-cased, so "safe", "Safe" and "SAFE" all match, and other bytes
    // pass unchanged.
    for (char& c : token) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    static constexpr std::array<std::pair<std::string_view, Classification>, 4> kClasses{{
        {"SAFE", Classification::Safe},
        {"STANDARD", Classification::Standard},
        {"COMFORT", Classification::Comfort},
        {"TOOLING", Classification::Tooling},
    }};
    for (const auto& [name, value] : kClasses) {
      if (token == name) return value;
    }
    // The first marker line decides; a later marker is never consulted, even if this token names
    // no class.
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace trellic_lint::classification
