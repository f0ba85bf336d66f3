#pragma once

// Writes security messages and tokens in their wire form, for the tests and
// fuzzers: the system itself only decodes them. Also the little-endian
// building blocks for hand-made malformed inputs.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "trellic/foundation/endian.hpp"
#include "trellic/security/generic_message.hpp"
#include "trellic/security/token.hpp"

namespace trellic_security::testing {

// Little-endian octets; align counts from the first octet written.
class LeBytes {
 public:
  LeBytes& align(std::size_t n) {
    while (bytes_.size() % n != 0) bytes_.push_back(0);
    return *this;
  }
  LeBytes& u32(std::uint32_t value) {
    align(4);
    trellic_foundation::endian::append_le(bytes_, value);
    return *this;
  }
  LeBytes& i64(std::int64_t value) {
    align(8);
    trellic_foundation::endian::append_le(bytes_, value);
    return *this;
  }
  LeBytes& octets(std::span<const std::uint8_t> octets) {
    bytes_.insert(bytes_.end(), octets.begin(), octets.end());
    return *this;
  }
  LeBytes& fill(std::size_t n, std::uint8_t octet) {
    bytes_.insert(bytes_.end(), n, octet);
    return *this;
  }
  // Length counting the NUL, the text, the NUL.
  LeBytes& string(std::string_view text) {
    u32(static_cast<std::uint32_t>(text.size() + 1));
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    bytes_.push_back(0);
    return *this;
  }
  // A token's text: the empty text as a bare length 0, the shortest form.
  LeBytes& token_string(std::string_view text) { return text.empty() ? u32(0) : string(text); }
  LeBytes& sequence(std::span<const std::uint8_t> octets) {
    u32(static_cast<std::uint32_t>(octets.size()));
    return this->octets(octets);
  }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

inline std::vector<std::uint8_t> encode_token(const token::DataHolder& holder) {
  LeBytes out;
  out.token_string(holder.class_id).u32(static_cast<std::uint32_t>(holder.properties.size()));
  for (const auto& property : holder.properties) out.token_string(property.name).token_string(property.value);
  out.u32(static_cast<std::uint32_t>(holder.binary_properties.size()));
  for (const auto& property : holder.binary_properties) out.token_string(property.name).sequence(property.value);
  return out.bytes();
}

// The body that follows the encapsulation header.
inline std::vector<std::uint8_t> encode_generic_message(const generic_message::ParticipantGenericMessage& message) {
  LeBytes out;
  for (const auto* identity : {&message.message_identity, &message.related_message_identity}) {
    out.octets(identity->source_guid).i64(identity->sequence_number);
  }
  out.octets(message.destination_participant_guid)
      .octets(message.destination_endpoint_guid)
      .octets(message.source_endpoint_guid)
      .string(message.message_class_id)
      .u32(static_cast<std::uint32_t>(message.message_data.size()));
  for (const auto& holder : message.message_data) out.sequence(encode_token(holder));
  return out.bytes();
}

// A DATA payload: the CDR little-endian encapsulation header, then the body.
inline std::vector<std::uint8_t> encapsulated_le(std::span<const std::uint8_t> body) {
  std::vector<std::uint8_t> payload{0x00, 0x01, 0x00, 0x00};
  payload.insert(payload.end(), body.begin(), body.end());
  return payload;
}

}  // namespace trellic_security::testing
