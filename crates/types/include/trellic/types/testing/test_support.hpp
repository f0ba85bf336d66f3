#pragma once

// Helpers shared by the type-model tests.

#include <cstdint>
#include <ostream>
#include <vector>

#include "trellic/cdr/error.hpp"
#include "trellic/types/type_identifier.hpp"

namespace trellic_cdr {
// Readable failure output.
inline void PrintTo(const DecodeError& e, std::ostream* out) {
  *out << "DecodeError{kind " << int(e.kind) << ", needed " << e.needed << ", offset " << e.offset << ", value "
       << e.value << ", bound " << e.bound << ", octet " << int(e.octet) << ", reason "
       << (e.reason != nullptr ? e.reason : "-") << "}";
}
}  // namespace trellic_cdr

namespace trellic_types::testing {

using Bytes = std::vector<std::uint8_t>;

// A hash whose octets count up from `first`.
inline type_identifier::EquivalenceHash hash_of(std::uint8_t first) {
  type_identifier::EquivalenceHash hash;
  for (std::size_t i = 0; i < hash.bytes.size(); ++i) hash.bytes[i] = static_cast<std::uint8_t>(first + i);
  return hash;
}

}  // namespace trellic_types::testing
