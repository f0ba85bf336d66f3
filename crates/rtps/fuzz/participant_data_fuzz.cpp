// Participant data decoding on arbitrary payloads. Whatever decodes re-encodes
// and decodes to the same record; only properties the writer refuses (a name
// or value with an inner NUL) are left out on the way, and of the unicast
// locators only the first of each kind is written again.
#include <cstddef>
#include <cstdint>
#include <span>

#include "trellic/rtps/discovery_data/participant_data.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using trellic_rtps::participant_data::ParticipantBuiltinTopicData;
  auto decoded = ParticipantBuiltinTopicData::from_pl_cdr_le(std::span<const std::uint8_t>(data, size));
  if (!decoded) return 0;
  auto expected = *decoded;
  if (!expected.properties.encode(true)) expected.properties = {};
  expected.unicast_locators.clear();
  for (const auto& first : {expected.default_unicast_locator, expected.metatraffic_unicast_locator}) {
    if (first) expected.unicast_locators.push_back(*first);
  }
  auto encoded = decoded->to_pl_cdr_le();
  if (!encoded) __builtin_trap();
  auto again = ParticipantBuiltinTopicData::from_pl_cdr_le(*encoded);
  if (!again || !(*again == expected)) __builtin_trap();
  return 0;
}
