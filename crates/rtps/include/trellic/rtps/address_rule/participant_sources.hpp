#pragma once

// Whether a datagram speaks for the remote participant its header names.
// Anyone can put a participant's GUID prefix in a datagram; what a stranger
// on another host cannot do is send from the participant's own address. So a
// datagram from an address that does not speak for the participant takes
// nothing away: it skips no sample, ends no writer or participant,
// acknowledges nothing, renews no lease and counts nothing.
//
// What speaks for a participant:
// - an address it announced (any of its unicast locators, at any port: it
//   sends from other sockets than those it listens on);
// - for a participant that announced an address of this host, every address
//   of this host (host_addresses.hpp): any process here can send from each
//   of them, and stacks send to a peer on their own host from another
//   interface's address than the one they announced;
// - any address at all while the participant has never been heard from one
//   of those (a multi-homed host elsewhere whose route picks an interface it
//   did not announce), or when it announced none.
// A datagram from 0.0.0.0, the limited broadcast, a multicast address or
// the broadcast address of one of this host's subnets speaks for no one
// (source_address.hpp, host_addresses.hpp).
//
// One record is kept per remote participant and shared by everything that
// judges its traffic: the participants cache, which makes it when it learns
// the participant and replaces its addresses from later announcements, and
// every proxy of the participant's endpoints, builtin ones included. A new
// proxy of a participant already heard from its own address therefore
// admits no stranger in between. Threads read it under different locks or
// none: every field is atomic, and a judgement is a few word compares.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "trellic/rtps/address_rule/shared_words.hpp"
#include "trellic/rtps/address_rule/source_address.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_rtps::participant_sources {

using source_address::Ipv4Word;
using wire_types::Locator;

// How a datagram's address stands towards a participant.
enum class Verdict : std::uint8_t {
  kNoAddress,  // the receive path does not know it (an endpoint fed directly): admitted
  kOwn,        // announced, or of this host for a participant on it: admitted
  kUnproven,   // another, while the participant was never heard from its own: admitted
  kStranger,   // another, once the participant has been heard from its own: refused
  kNoSource,   // 0.0.0.0, a broadcast or a multicast address: refused
};

inline bool admitted(Verdict verdict) { return verdict != Verdict::kStranger && verdict != Verdict::kNoSource; }

// Counts a refused verdict under its cause (metrics.hpp); admitted ones
// count nothing.
void count_if_refused(Verdict verdict);

// The unicast addresses a remote participant announced, and whether it has
// been heard from one of them.
class ParticipantSources {
 public:
  // Addresses kept at most; further ones are passed over (a participant
  // announces a handful).
  static constexpr std::size_t kMaxAddresses = 16;

  ParticipantSources() = default;
  explicit ParticipantSources(std::span<const Locator> announced) { replace(announced); }

  // Replaces the announced addresses with those of the locators: each UDPv4
  // locator and each UDPv6 one that maps an IPv4 address (::ffff:a.b.c.d
  // is a.b.c.d); other kinds, addresses that name no sender, duplicates and
  // those past kMaxAddresses are passed over. Whether it was heard from its
  // own stays.
  void replace(std::span<const Locator> announced);

  // Whether the address is one of those announced, at any port.
  bool announced(const Locator& address) const;
  // Whether it announced an address of this host.
  bool on_this_host() const;

  // The verdict on a datagram from address; also_own are addresses that
  // count as announced for this judgement alone (an endpoint's own). An
  // admitted address of the participant's own marks it heard from its own.
  Verdict judge(const std::optional<Locator>& address, std::span<const Ipv4Word> also_own = {});
  // The same verdict, learning nothing.
  Verdict would_judge(const std::optional<Locator>& address, std::span<const Ipv4Word> also_own = {}) const;

  bool heard_from_own() const { return heard_from_own_.load(std::memory_order_relaxed); }
  bool empty() const { return addresses_.empty(); }

 private:
  Verdict verdict(const std::optional<Locator>& address, std::span<const Ipv4Word> also_own,
                  bool& from_own) const;

  shared_words::SharedWords<kMaxAddresses> addresses_;
  std::atomic<bool> heard_from_own_{false};
};

}  // namespace trellic_rtps::participant_sources
