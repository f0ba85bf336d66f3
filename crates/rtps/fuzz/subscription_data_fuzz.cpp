// Subscription data decoding on arbitrary payloads. Whatever decodes re-encodes,
// unless its type identifier cannot be written, and decodes to the same record
// but for the endpoint's unicast locators, which are never written.
// From a sender of another vendor the same payload decodes to the same record
// without the type identifier.
#include <cstddef>
#include <cstdint>
#include <span>

#include "trellic/rtps/discovery_data/subscription_data.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using trellic_rtps::subscription_data::SubscriptionBuiltinTopicData;
  auto decoded = SubscriptionBuiltinTopicData::from_pl_cdr_le(std::span<const std::uint8_t>(data, size));
  if (!decoded) return 0;
  auto foreign = SubscriptionBuiltinTopicData::from_pl_cdr_le(std::span<const std::uint8_t>(data, size), {0x01, 0x10});
  if (!foreign) __builtin_trap();
  auto without_identifier = *decoded;
  without_identifier.type_identifier = {};
  if (!(*foreign == without_identifier)) __builtin_trap();
  auto encoded = decoded->to_pl_cdr_le();
  if (!encoded) {
    // A received strongly-connected-component identifier is carried unchecked.
    if (encoded.error() != trellic_rtps::WireError::malformed("type_identifier encoding failed")) __builtin_trap();
    return 0;
  }
  auto expected = *decoded;
  expected.unicast_locators.clear();
  auto again = SubscriptionBuiltinTopicData::from_pl_cdr_le(*encoded);
  if (!again || !(*again == expected)) __builtin_trap();
  return 0;
}
