// The generic message decoder on arbitrary bodies: it never aborts, keeps
// every cap, and what it accepts decodes to the same message again once
// written back.
#include <cstddef>
#include <cstdint>
#include <span>

#include "trellic/security/generic_message.hpp"
#include "trellic/security/testing/support/message_bytes.hpp"

namespace {

void require(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace gm = trellic_security::generic_message;
  const auto decoded = gm::ParticipantGenericMessage::from_cdr_le(std::span<const std::uint8_t>(data, size));
  if (!decoded) return 0;
  require(size <= gm::kMaxBodyBytes);
  require(decoded->message_class_id.size() < gm::kMaxStringLength);
  require(decoded->message_data.size() <= gm::kMaxMessageData);
  const auto again =
      gm::ParticipantGenericMessage::from_cdr_le(trellic_security::testing::encode_generic_message(*decoded));
  require(again.has_value() && *again == *decoded);
  return 0;
}
