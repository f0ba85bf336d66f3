#pragma once

// What a writer or reader proxy judges a datagram's address by: the shared
// record of the remote endpoint's participant (participant_sources.hpp,
// where the rule is told) and the endpoint's own unicast addresses, those of
// its publication or subscription and where acknowledgements go to it. The
// record is shared with the participants cache and every other proxy of the
// participant; the endpoint's addresses are this holder's alone.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "trellic/rtps/address_rule/participant_sources.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_rtps::announced_sources {

using participant_sources::ParticipantSources;
using participant_sources::Verdict;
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

class AnnouncedSources {
 public:
  static constexpr std::size_t kMaxAddresses = ParticipantSources::kMaxAddresses;

  // A record of its own that holds nothing: every address speaks for the
  // endpoint until it announces some (a proxy that matching did not fill).
  AnnouncedSources();
  // The participant's shared record; none: one of its own, as above.
  explicit AnnouncedSources(std::shared_ptr<ParticipantSources> participant);
  // A record of its own that holds the addresses of these locators.
  explicit AnnouncedSources(std::span<const Locator> participant_locators);

  // Adds the endpoint's own addresses, read as ParticipantSources::replace
  // reads them.
  void announce(std::span<const Locator> locators);
  void announce(const Locator& locator) { announce(std::span<const Locator>(&locator, 1)); }

  // Whether the address is the participant's or the endpoint's, at any port.
  bool announced(const Locator& address) const;
  // The verdict on a datagram from address (the participant counts as heard
  // from its own after an address of its own or of the endpoint).
  Verdict judge(const std::optional<Locator>& address);
  // judge, counting a refusal: whether the datagram speaks for the endpoint.
  bool admits(const std::optional<Locator>& address);
  // The same judgement, learning and counting nothing.
  bool would_admit(const std::optional<Locator>& address) const;

  bool heard_from_announced() const { return participant_->heard_from_own(); }
  const std::shared_ptr<ParticipantSources>& participant() const { return participant_; }

 private:
  std::shared_ptr<ParticipantSources> participant_;
  // Read and written under the endpoint's lock alone.
  std::vector<source_address::Ipv4Word> own_;
};

}  // namespace trellic_rtps::announced_sources
