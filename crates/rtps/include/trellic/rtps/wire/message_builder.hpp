#pragma once

// Packs RTPS submessages behind one RTPS header into datagrams of at most
// one mtu, and carries finished datagrams with the locators they go to.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "trellic/rtps/wire/wire_error.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_rtps::message_builder {

// One immutable target list, shared by all datagrams of one writer call.
using LocatorList = std::shared_ptr<const std::vector<wire_types::Locator>>;

// The bytes of one RTPS message and the locators it is sent to.
struct OutboundDatagram {
  std::vector<std::uint8_t> bytes;
  LocatorList targets;
};

class MessageBuilder {
 public:
  // Holds only the header ("RTPS", version 2.5, vendor id, prefix). An mtu
  // below the 20-octet header stops the program. Memory is reserved as
  // submessages come; a datagram that grows large takes a buffer of the
  // whole mtu from the process's kept byte vectors.
  MessageBuilder(std::uint64_t mtu, LocatorList targets, wire_types::VendorId vendor_id,
                 const wire_types::GuidPrefix& guid_prefix);

  // An empty builder with this one's mtu, vendor id and prefix.
  MessageBuilder fresh(LocatorList targets) const;
  // Appends to a finished datagram of this mtu, keeping its targets.
  static MessageBuilder resume(OutboundDatagram datagram, std::uint64_t mtu);

  // Appends the submessage header (id, flags with the little-endian bit set,
  // 16-bit little-endian body length) and the body, when the body fits the
  // length field, the datagram stays within the mtu and the datagram so far
  // ends on a multiple of four octets (a body of another length closes its
  // datagram); otherwise returns false and changes nothing.
  bool try_append(std::uint8_t id, std::uint8_t flags, std::span<const std::uint8_t> body);
  // The same for a body given in two parts, head then tail, which spares the
  // caller a copy of a large tail into one body.
  bool try_append(std::uint8_t id, std::uint8_t flags, std::span<const std::uint8_t> head,
                  std::span<const std::uint8_t> tail);

  // The datagram, or nothing when no submessage was appended.
  std::optional<OutboundDatagram> finish() &&;

  std::size_t size() const { return bytes_.size(); }
  std::uint64_t mtu() const { return mtu_; }
  std::uint64_t submessages() const { return submessages_; }
  const LocatorList& targets() const { return targets_; }

 private:
  MessageBuilder(OutboundDatagram datagram, std::uint64_t mtu);
  // Makes room for needed octets in all.
  void grow(std::size_t needed);

  std::vector<std::uint8_t> bytes_;
  LocatorList targets_;
  std::uint64_t mtu_;
  std::uint64_t submessages_ = 0;
};

// Appends one submessage body to the builder, moving to a fresh datagram for
// targets when it no longer fits; a replaced datagram that holds a submessage
// goes to finished. kind ("DATA", "GAP", "HEARTBEAT", ...) names the
// submessage in the error for a body of 65536 octets or more. Every error is
// Malformed; after "submessage does not fit into fresh datagram" the fresh,
// empty builder stays current.
std::expected<void, WireError> append_submessage(MessageBuilder& builder, std::uint8_t id, std::uint8_t flags,
                                                 std::span<const std::uint8_t> body,
                                                 std::vector<OutboundDatagram>& finished,
                                                 const LocatorList& targets, std::string_view kind);

}  // namespace trellic_rtps::message_builder
