#pragma once

// Readers of one writer that one datagram reaches together: those behind a
// common multicast locator, or several readers of one remote participant at
// its unicast locator. A writer sends each new sample once to such a group,
// addressed to reader 00 00 00 00; repairs stay per reader.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/endpoints/reader_proxy.hpp"
#include "trellic/rtps/wire/message_builder.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_rtps::reader_groups {

using message_builder::LocatorList;
using message_builder::MessageBuilder;
using reader_proxy::ReaderProxy;
using wire_types::SequenceNumber;

struct ReaderGroup {
  LocatorList targets;
  // Indices into the writer's proxies, two or more, in proxy order.
  std::vector<std::size_t> members;
  // New samples held for one datagram while an acknowledgement is due, the
  // last sequence number in it and when the first went in.
  std::optional<MessageBuilder> pending;
  SequenceNumber pending_last_sn = 0;
  runtime_clock::RuntimeTime pending_since{};
  // Members asked for an acknowledgement by the group's last heartbeat that
  // have not answered yet; while any has not, new samples are held.
  std::vector<std::size_t> awaiting;
};

// The route size of a locator list (see ReliableWriterConfig); nothing when
// the writer does not ask.
using RouteSize = std::function<std::uint64_t(std::span<const wire_types::Locator>)>;

// Groups the proxies: readers share a group when they have the same
// multicast locators (or, without any, the same unicast ones), the same
// representation and the same datagram and fragment sizes (fragment
// numbers of shared samples and of repairs must agree). A group of readers
// that also share their unicast locators is sent to those; one sent to a
// multicast locator needs a route there that carries the members' datagrams.
// Groups of one reader are not formed.
std::vector<ReaderGroup> group_readers(std::span<const ReaderProxy> proxies, std::uint64_t writer_mtu,
                                       const RouteSize& route_size);

}  // namespace trellic_rtps::reader_groups
