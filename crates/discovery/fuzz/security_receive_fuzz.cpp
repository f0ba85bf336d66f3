// The security builtin stack on arbitrary datagrams: the stack knows the
// sending participant (prefix 01 0F 02 00 .. 00 02) with all four security
// endpoints, routes every submessage twice (the second pass sees the state
// the first left) and polls. Every message it returns stays within the
// decoder's caps, and everything it sends decodes.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

#include "trellic/discovery/security/stack.hpp"
#include "trellic/rtps/wire/datagram.hpp"
#include "trellic/discovery/testing/received_datagram.hpp"

namespace {

using namespace std::chrono_literals;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::wire_types::GuidPrefix;
namespace gm = trellic_security::generic_message;

void require(bool condition) {
  if (!condition) __builtin_trap();
}

GuidPrefix prefix_of(std::uint8_t id) { return GuidPrefix{{0x01, 0x0F, id, 0, 0, 0, 0, 0, 0, 0, 0, id}}; }

void require_within_caps(const std::vector<gm::ParticipantGenericMessage>& messages) {
  for (const auto& message : messages) {
    require(message.message_class_id.size() < gm::kMaxStringLength);
    require(message.message_data.size() <= gm::kMaxMessageData);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parsed = trellic_rtps::datagram::decode_datagram(std::span<const std::uint8_t>(data, size));
  if (!parsed) return 0;
  trellic_discovery::security::stack::SecurityBuiltinStack stack(prefix_of(1), {0x01, 0xF0});
  trellic_discovery::spdp::SpdpAnnouncement remote;
  remote.sender = prefix_of(2);
  remote.data.guid.prefix = prefix_of(2);
  remote.data.builtin_endpoint_set = 0xFu << 22;
  remote.data.metatraffic_unicast_locator = trellic_rtps::wire_types::Locator::udp_v4({127, 0, 0, 1}, 7412);
  stack.handle_remote_endpoints(remote);

  for (const auto now : {RuntimeTime(0ms), RuntimeTime(200ms)}) {
    const auto traffic = trellic_discovery::testing::security_receives(stack, *parsed, now);
    require_within_caps(traffic.stateless_messages);
    require_within_caps(traffic.volatile_secure_messages);
    auto produced = stack.poll(now);
    if (!produced) continue;
    for (const auto& datagram : *produced) require(trellic_rtps::datagram::decode_datagram(datagram.bytes).has_value());
  }
  return 0;
}
