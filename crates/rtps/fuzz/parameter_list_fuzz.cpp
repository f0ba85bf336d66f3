// Parameter-list decoding on arbitrary bytes, both byte orders, followed by the
// must-understand check and a re-encode round trip of whatever decoded.
#include <cstddef>
#include <cstdint>
#include <span>

#include "trellic/rtps/wire/parameter_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using trellic_rtps::parameter_list::ParameterList;
  for (bool little : {true, false}) {
    auto decoded = ParameterList::from_bytes(std::span<const std::uint8_t>(data, size), little);
    if (!decoded) continue;
    (void)decoded->first.validate_must_understand_in_data_pipeline();
    // Whatever decoded re-encodes to a list that decodes to the same parameters.
    auto again = decoded->first.to_bytes(little);
    if (!again) __builtin_trap();
    auto round = ParameterList::from_bytes(*again, little);
    if (!round || !(round->first == decoded->first)) __builtin_trap();
  }
  return 0;
}
