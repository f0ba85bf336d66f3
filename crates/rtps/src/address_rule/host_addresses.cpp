#include "trellic/rtps/address_rule/host_addresses.hpp"

#include <algorithm>
#include <vector>

#include "trellic/rtps/address_rule/shared_words.hpp"

namespace trellic_rtps::host_addresses {

namespace {

using Listed = shared_words::SharedWords<kMaxHostAddresses>;

Listed& listed() {
  static Listed addresses;
  return addresses;
}

Listed& broadcasts() {
  static Listed addresses;
  return addresses;
}

// The words of the addresses, without duplicates and without those that
// name no sender.
std::vector<source_address::Ipv4Word> words_of(std::span<const std::array<std::uint8_t, 4>> addresses) {
  std::vector<source_address::Ipv4Word> words;
  for (const auto& address : addresses) {
    const auto word = source_address::word_of(address);
    if (!source_address::names_no_sender(word) && std::find(words.begin(), words.end(), word) == words.end()) {
      words.push_back(word);
    }
  }
  return words;
}

}  // namespace

void set_host_addresses(std::span<const std::array<std::uint8_t, 4>> addresses,
                        std::span<const std::array<std::uint8_t, 4>> subnet_broadcasts) {
  // The broadcasts first: an address that stops being a broadcast one is
  // refused a moment longer rather than taken a moment early.
  broadcasts().assign(words_of(subnet_broadcasts));
  listed().assign(words_of(addresses));
}

bool is_host_address(source_address::Ipv4Word address) { return listed().contains(address); }

bool is_subnet_broadcast(source_address::Ipv4Word address) { return broadcasts().contains(address); }

bool names_no_sender_here(source_address::Ipv4Word address) {
  return source_address::names_no_sender(address) || is_subnet_broadcast(address);
}

}  // namespace trellic_rtps::host_addresses
