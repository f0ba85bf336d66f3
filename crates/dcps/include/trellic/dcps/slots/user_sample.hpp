#pragma once

// One item of a local reader's sample channel.

#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "trellic/rtps/endpoints/history_cache.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_dcps::runtime {

struct UserSample {
  struct Data {
    std::vector<std::uint8_t> payload;  // without the 4-octet encapsulation header
    trellic_rtps::wire_types::Guid writer_guid;
    std::int32_t ownership_strength = 0;  // recorded at matching; 0 when none
    // The identifier octets of the encapsulation header, as received.
    std::array<std::uint8_t, 2> encapsulation{0x00, 0x07};
  };
  // A disposed or unregistered instance.
  struct Lifecycle {
    trellic_rtps::history_cache::ChangeKind change_kind = trellic_rtps::history_cache::ChangeKind::NotAliveDisposed;
    std::array<std::uint8_t, 16> instance_key{};
  };

  std::variant<Data, Lifecycle> value;
};

// The octets a sample counts for in its channel: the payload of a data
// sample; a lifecycle sample counts as its key.
inline std::size_t channel_bytes(const UserSample& sample) {
  const auto* data = std::get_if<UserSample::Data>(&sample.value);
  return data != nullptr ? data->payload.size() : sizeof(UserSample::Lifecycle::instance_key);
}

}  // namespace trellic_dcps::runtime
