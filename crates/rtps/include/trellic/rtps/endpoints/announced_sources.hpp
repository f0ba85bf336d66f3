#pragma once

// Whether a datagram speaks for the remote participant its header names.
// Anyone can put a participant's GUID prefix in a datagram; what a stranger
// cannot do is send from the participant's own address. So a datagram whose
// address the participant never announced (none of its or its endpoints'
// unicast locators, metatraffic or user, at any port) takes nothing away:
// it skips no sample, ends no writer or participant, acknowledges nothing,
// renews no lease and counts nothing.
//
// A participant heard only from addresses it never announced (a multi-homed
// host whose route picks another interface) has nothing to compare with:
// until a datagram of it comes from an announced address, every address
// speaks for it, as it does for a participant that announced none.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_rtps::announced_sources {

using wire_types::GuidPrefix;
using wire_types::Locator;

// What a datagram says about who sent it: the GUID prefix of its header and
// the address it came from, where the receive path knows it (an endpoint fed
// directly, as in a test, gets none).
struct Sender {
  Sender() = default;
  // A sender known by its prefix alone, or with the address too.
  Sender(const GuidPrefix& prefix, const std::optional<Locator>& address = std::nullopt)
      : prefix(prefix), address(address) {}

  GuidPrefix prefix;
  std::optional<Locator> address;
};

// The unicast addresses a remote participant announced, and whether it has
// been heard from one of them. Each holder (a writer or reader proxy, the
// participant's cache entry) keeps its own.
class AnnouncedSources {
 public:
  // Addresses kept at most; further ones are passed over (a participant
  // announces a handful).
  static constexpr std::size_t kMaxAddresses = 16;

  AnnouncedSources() = default;
  explicit AnnouncedSources(std::span<const Locator> locators) { announce(locators); }

  // Adds the address of each UDPv4 locator, and of each UDPv6 locator that
  // maps an IPv4 address (::ffff:a.b.c.d is a.b.c.d); other kinds, multicast
  // and unspecified addresses, duplicates and those past kMaxAddresses are
  // passed over.
  void announce(std::span<const Locator> locators);
  void announce(const Locator& locator) { announce(std::span<const Locator>(&locator, 1)); }
  // Takes the other's addresses too, and that it was heard from one.
  void merge(const AnnouncedSources& other);

  // Whether the address is one of those announced, at any port: a
  // participant sends from other sockets than the ones it listens on.
  bool announced(const Locator& address) const;
  // The rule: whether a datagram from the address speaks for the
  // participant. Yes when the address is unknown, when the participant
  // announced nothing usable, when it is an announced address (and from then
  // on the participant counts as heard from its own), and, for any other
  // address, only while the participant has never been heard from its own.
  bool admits(const std::optional<Locator>& address);
  // The same judgement, learning nothing.
  bool would_admit(const std::optional<Locator>& address) const;

  bool heard_from_announced() const { return heard_from_announced_; }
  bool empty() const { return addresses_.empty(); }

 private:
  // Each address as one word (octets in wire order), so that a look-up is a
  // few word compares per datagram.
  std::vector<std::uint32_t> addresses_;
  bool heard_from_announced_ = false;
};

// The IPv4 address a locator names: of a UDPv4 locator, or of a UDPv6
// locator holding ::ffff:a.b.c.d; none for every other.
std::optional<std::array<std::uint8_t, 4>> ipv4_address_of(const Locator& locator);

}  // namespace trellic_rtps::announced_sources
