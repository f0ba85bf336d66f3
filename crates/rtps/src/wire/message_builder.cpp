#include "trellic/rtps/wire/message_builder.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "trellic/foundation/byte_vector_pool.hpp"
#include "trellic/foundation/endian.hpp"
#include "trellic/foundation/fatal.hpp"

namespace trellic_rtps::message_builder {

namespace {

constexpr std::size_t kSubmessageHeaderSize = 4;
constexpr std::size_t kSubmessageAlignment = 4;
constexpr std::size_t kMaxBody = std::numeric_limits<std::uint16_t>::max();
// What a new builder reserves beyond its header: room for a heartbeat or a
// small sample. Larger datagrams grow as their submessages come, so a route
// that carries 64 KiB costs a short datagram no more than a 1500-octet one.
constexpr std::size_t kInitialRoom = 256;

const char* body_too_large_text(std::string_view kind) {
  if (kind == "GAP") return "GAP body exceeds u16::MAX";
  if (kind == "HEARTBEAT") return "HEARTBEAT body exceeds u16::MAX";
  if (kind == "DATA") return "DATA body exceeds u16::MAX";
  return "submessage body exceeds u16::MAX";
}

}  // namespace

MessageBuilder::MessageBuilder(std::uint64_t mtu, LocatorList targets, wire_types::VendorId vendor_id,
                               const wire_types::GuidPrefix& guid_prefix)
    : targets_(std::move(targets)), mtu_(mtu) {
  if (mtu < wire_types::kRtpsHeaderSize) {
    trellic_foundation::fatal("MTU must accommodate at least the 20-byte RTPS header");
  }
  bytes_ = trellic_foundation::byte_vector_pool::take(
      static_cast<std::size_t>(std::min<std::uint64_t>(mtu, wire_types::kRtpsHeaderSize + kInitialRoom)));
  const auto header = wire_types::RtpsHeader{guid_prefix, wire_types::ProtocolVersion{2, 5}, vendor_id}.to_bytes();
  bytes_.assign(header.begin(), header.end());
}

MessageBuilder::MessageBuilder(OutboundDatagram datagram, std::uint64_t mtu)
    : bytes_(std::move(datagram.bytes)), targets_(std::move(datagram.targets)), mtu_(mtu), submessages_(1) {}

MessageBuilder MessageBuilder::resume(OutboundDatagram datagram, std::uint64_t mtu) {
  return MessageBuilder(std::move(datagram), mtu);
}

MessageBuilder MessageBuilder::fresh(LocatorList targets) const {
  wire_types::GuidPrefix prefix;
  std::copy(bytes_.begin() + 8, bytes_.begin() + 20, prefix.bytes.begin());
  return MessageBuilder(mtu_, std::move(targets), {bytes_[6], bytes_[7]}, prefix);
}

bool MessageBuilder::try_append(std::uint8_t id, std::uint8_t flags, std::span<const std::uint8_t> body) {
  return try_append(id, flags, body, {});
}

bool MessageBuilder::try_append(std::uint8_t id, std::uint8_t flags, std::span<const std::uint8_t> head,
                                std::span<const std::uint8_t> tail) {
  const std::size_t body_size = head.size() + tail.size();
  if (body_size > kMaxBody) return false;
  // Every submessage starts on a multiple of four octets from the datagram's
  // start. A body of another length (a DATA with an unpadded payload, say)
  // therefore ends its datagram: padding it would change what the reader
  // takes as the payload or fragment.
  if (bytes_.size() % kSubmessageAlignment != 0) return false;
  if (bytes_.size() + kSubmessageHeaderSize + body_size > mtu_) return false;
  const std::size_t needed = bytes_.size() + kSubmessageHeaderSize + body_size;
  if (needed > bytes_.capacity()) grow(needed);
  bytes_.push_back(id);
  bytes_.push_back(flags | 0x01);
  trellic_foundation::endian::append_le<std::uint16_t>(bytes_, static_cast<std::uint16_t>(body_size));
  bytes_.insert(bytes_.end(), head.begin(), head.end());
  bytes_.insert(bytes_.end(), tail.begin(), tail.end());
  ++submessages_;
  return true;
}

void MessageBuilder::grow(std::size_t needed) {
  // Grown by doubling, never beyond the mtu, so appends stay amortised. A
  // datagram that gets large takes a kept buffer of the full mtu at once.
  const auto doubled =
      static_cast<std::size_t>(std::min<std::uint64_t>(std::max(needed, 2 * bytes_.capacity()), mtu_));
  const std::size_t capacity =
      doubled < trellic_foundation::byte_vector_pool::kSmallestKept ? doubled : static_cast<std::size_t>(mtu_);
  std::vector<std::uint8_t> larger = trellic_foundation::byte_vector_pool::take(capacity);
  larger.assign(bytes_.begin(), bytes_.end());
  trellic_foundation::byte_vector_pool::give(std::move(bytes_));
  bytes_ = std::move(larger);
}

std::optional<OutboundDatagram> MessageBuilder::finish() && {
  if (submessages_ == 0) return std::nullopt;
  return OutboundDatagram{std::move(bytes_), std::move(targets_)};
}

std::expected<void, WireError> append_submessage(MessageBuilder& builder, std::uint8_t id, std::uint8_t flags,
                                                 std::span<const std::uint8_t> body,
                                                 std::vector<OutboundDatagram>& finished,
                                                 const LocatorList& targets, std::string_view kind) {
  if (body.size() > kMaxBody) return std::unexpected(WireError::malformed(body_too_large_text(kind)));
  if (builder.try_append(id, flags, body)) return {};
  MessageBuilder full = std::exchange(builder, builder.fresh(targets));
  if (auto datagram = std::move(full).finish()) finished.push_back(std::move(*datagram));
  if (!builder.try_append(id, flags, body)) {
    return std::unexpected(WireError::malformed("submessage does not fit into fresh datagram"));
  }
  return {};
}

}  // namespace trellic_rtps::message_builder
