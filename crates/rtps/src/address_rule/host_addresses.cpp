#include "trellic/rtps/address_rule/host_addresses.hpp"

#include <algorithm>
#include <vector>

#include "trellic/rtps/address_rule/shared_words.hpp"

namespace trellic_rtps::host_addresses {

namespace {

shared_words::SharedWords<kMaxHostAddresses>& listed() {
  static shared_words::SharedWords<kMaxHostAddresses> addresses;
  return addresses;
}

}  // namespace

void set_host_addresses(std::span<const std::array<std::uint8_t, 4>> addresses) {
  std::vector<source_address::Ipv4Word> words;
  for (const auto& address : addresses) {
    const auto word = source_address::word_of(address);
    if (!source_address::names_no_sender(word) && std::find(words.begin(), words.end(), word) == words.end()) {
      words.push_back(word);
    }
  }
  listed().assign(words);
}

bool is_host_address(source_address::Ipv4Word address) { return listed().contains(address); }

}  // namespace trellic_rtps::host_addresses
