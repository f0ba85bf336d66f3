#include "trellic/rtps/endpoints/announced_sources.hpp"

#include <algorithm>
#include <cstring>

namespace trellic_rtps::announced_sources {

namespace {

constexpr std::int32_t kLocatorKindUdpV6 = 2;

bool unusable(const std::array<std::uint8_t, 4>& ip) {
  // The zero address and addresses whose first octet is 224 to 239 (the IPv4 multicast range) are
  // never recorded.
  return ip == std::array<std::uint8_t, 4>{} || (ip[0] >= 224 && ip[0] <= 239);
}

std::uint32_t word_of(const std::array<std::uint8_t, 4>& ip) {
  std::uint32_t word = 0;
  // The octets are copied in memory order. Words are only compared for equality, so the host's
  // byte order does not matter.
  std::memcpy(&word, ip.data(), sizeof word);
  return word;
}

// Whether the address names a sender. A multicast datagram sent on a host
// whose only interface is loopback arrives from 0.0.0.0: the kernel picks no
// source address for it, so such a datagram is as good as one whose address
// is not known.
bool named(const std::optional<Locator>& address) {
  if (!address) return false;
  const auto ip = ipv4_address_of(*address);
  return !ip || *ip != std::array<std::uint8_t, 4>{};
}

}  // namespace

std::optional<std::array<std::uint8_t, 4>> ipv4_address_of(const Locator& locator) {
  const auto& a = locator.address;
  if (locator.kind == wire_types::kLocatorKindUdpV4) return locator.ipv4();
  if (locator.kind != kLocatorKindUdpV6) return std::nullopt;
  // The IPv4-mapped IPv6 form is ten zero octets followed by two 0xFF octets. Any other IPv6
  // address yields nothing.
  const bool mapped = std::all_of(a.begin(), a.begin() + 10, [](std::uint8_t octet) { return octet == 0; }) &&
                      a[10] == 0xFF && a[11] == 0xFF;
  if (!mapped) return std::nullopt;
  return locator.ipv4();
}

void AnnouncedSources::announce(std::span<const Locator> locators) {
  for (const auto& locator : locators) {
    const auto ip = ipv4_address_of(locator);
    // Once the cap is reached, further locators are skipped without error. Duplicate addresses are
    // stored once.
    if (!ip || unusable(*ip) || addresses_.size() >= kMaxAddresses) continue;
    const std::uint32_t word = word_of(*ip);
    if (std::find(addresses_.begin(), addresses_.end(), word) == addresses_.end()) addresses_.push_back(word);
  }
}

// Adds the other set's addresses up to the cap. The latch is combined by OR, so once either side
// has heard from an announced address, the result has too.
void AnnouncedSources::merge(const AnnouncedSources& other) {
  for (const auto& ip : other.addresses_) {
    if (addresses_.size() >= kMaxAddresses) break;
    if (std::find(addresses_.begin(), addresses_.end(), ip) == addresses_.end()) addresses_.push_back(ip);
  }
  heard_from_announced_ = heard_from_announced_ || other.heard_from_announced_;
}

bool AnnouncedSources::announced(const Locator& address) const {
  const auto ip = ipv4_address_of(address);
  return ip && std::find(addresses_.begin(), addresses_.end(), word_of(*ip)) != addresses_.end();
}

// Makes the same decision as admits but does not set the latch, so it can be asked without
// changing later answers.
bool AnnouncedSources::would_admit(const std::optional<Locator>& address) const {
  if (!named(address) || addresses_.empty()) return true;
  return announced(*address) || !heard_from_announced_;
}

bool AnnouncedSources::admits(const std::optional<Locator>& address) {
  if (!named(address) || addresses_.empty()) return true;
  if (announced(*address)) {
    heard_from_announced_ = true;
    return true;
  }
  return !heard_from_announced_;
}

}  // namespace trellic_rtps::announced_sources
