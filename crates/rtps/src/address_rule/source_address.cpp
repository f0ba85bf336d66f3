/*
 * Reduces locators to a 32-bit IPv4 word and classifies such words. The word holds the four octets
 * in memory order, so each check copies the octets back out rather than shifting bits.
 */
#include "trellic/rtps/address_rule/source_address.hpp"

#include <algorithm>
#include <cstring>

namespace trellic_rtps::source_address {

namespace {

constexpr std::int32_t kLocatorKindUdpV6 = 2;

}  // namespace

Ipv4Word word_of(const std::array<std::uint8_t, 4>& address) {
  Ipv4Word word = 0;
  std::memcpy(&word, address.data(), sizeof word);
  return word;
}

std::optional<Ipv4Word> ipv4_word_of(const wire_types::Locator& locator) {
  const auto& a = locator.address;
  if (locator.kind == wire_types::kLocatorKindUdpV4) return word_of(locator.ipv4());
  if (locator.kind != kLocatorKindUdpV6) return std::nullopt;
  // An IPv6 locator counts only in the IPv4-mapped form: ten zero octets, then two 0xFF octets,
  // with the IPv4 address in the last four. Any other IPv6 address yields no word.
  const bool mapped = std::all_of(a.begin(), a.begin() + 10, [](std::uint8_t octet) { return octet == 0; }) &&
                      a[10] == 0xFF && a[11] == 0xFF;
  if (!mapped) return std::nullopt;
  return word_of(locator.ipv4());
}

bool names_no_sender(Ipv4Word address) {
  std::array<std::uint8_t, 4> octets;
  std::memcpy(octets.data(), &address, sizeof address);
  const bool unspecified = address == 0;
  const bool broadcast = octets == std::array<std::uint8_t, 4>{255, 255, 255, 255};
  const bool multicast = octets[0] >= 224 && octets[0] <= 239;
  return unspecified || broadcast || multicast;
}

bool is_loopback(Ipv4Word address) {
  std::array<std::uint8_t, 4> octets;
  std::memcpy(octets.data(), &address, sizeof address);
  return octets[0] == 127;
}

}  // namespace trellic_rtps::source_address
