// The token decoder on arbitrary octets: it never aborts, keeps every cap,
// and what it accepts decodes to the same token again once written back.
#include <cstddef>
#include <cstdint>
#include <span>

#include "trellic/security/token.hpp"
#include "trellic/security/testing/support/message_bytes.hpp"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace token = trellic_security::token;
  const auto decoded = token::decode(std::span<const std::uint8_t>(data, size));
  if (!decoded) return 0;
  require(size <= token::kMaxTokenBytes);
  require(decoded->properties.size() <= token::kMaxProperties);
  require(decoded->binary_properties.size() <= token::kMaxBinaryProperties);
  const auto again = token::decode(trellic_security::testing::encode_token(*decoded));
  require(again.has_value() && *again == *decoded);
  return 0;
}
