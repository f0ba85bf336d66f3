// The list of this host's addresses that the address rule reads on every
// receive thread while the tick thread replaces it: what a listing gives
// it, what a failed listing leaves, and reads beside replacements (run
// under ThreadSanitizer too).

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "runtime/host_address_refresh.hpp"
#include "trellic/rtps/address_rule/host_addresses.hpp"
#include "trellic/rtps/address_rule/shared_words.hpp"

namespace {

using trellic_dcps::runtime::HostInterface;
using trellic_dcps::runtime::Ipv4Address;
using trellic_dcps::runtime::refresh_host_addresses;
using trellic_dcps::runtime::subnet_broadcasts;
namespace host_addresses = trellic_rtps::host_addresses;

std::uint32_t word(Ipv4Address address) { return trellic_rtps::source_address::word_of(address); }

HostInterface loopback() {
  return {.name = "lo", .address = {127, 0, 0, 1}, .up = true, .loopback = true, .multicast = true,
          .netmask = {255, 0, 0, 0}};
}

HostInterface lan(Ipv4Address address, std::optional<Ipv4Address> broadcast = std::nullopt) {
  return {.name = "eth0", .address = address, .up = true, .multicast = true, .netmask = {255, 255, 255, 0},
          .broadcast = broadcast};
}

// What a test wrote as warnings, held in memory.
class Warnings {
 public:
  Warnings() : stream_(open_memstream(&text_, &size_)) {}
  ~Warnings() {
    std::fclose(stream_);
    std::free(text_);
  }
  std::FILE* stream() { return stream_; }
  std::string text() {
    std::fflush(stream_);
    return std::string(text_, size_);
  }

 private:
  char* text_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* stream_;
};

class HostAddressList : public ::testing::Test {
 protected:
  void TearDown() override { host_addresses::set_host_addresses({}); }
};

// The broadcast address set on an interface, and the highest of its subnet
// (which the kernel takes as one whether it was set or not), speak for no
// one; the subnet's other addresses are ordinary.
TEST_F(HostAddressList, SubnetBroadcastsAreTheSetOnesAndTheHighestOfEachSubnet) {
  HostInterface down = lan({10, 7, 0, 1});
  down.up = false;
  HostInterface point_to_point{.name = "tun0", .address = {10, 6, 0, 1}, .up = true, .netmask = {255, 255, 255, 255}};
  HostInterface pair{.name = "p0", .address = {10, 5, 0, 0}, .up = true, .netmask = {255, 255, 255, 254}};
  struct Case {
    const char* name;
    HostInterface interface;
    std::vector<Ipv4Address> broadcasts;
  };
  const Case cases[] = {
      {"a /24 without a broadcast set", lan({10, 9, 0, 1}), {{10, 9, 0, 255}}},
      {"a /24 with its broadcast set", lan({10, 9, 0, 1}, Ipv4Address{10, 9, 0, 255}), {{10, 9, 0, 255}}},
      {"a /24 listed with its own address as broadcast (none set)", lan({10, 9, 0, 1}, Ipv4Address{10, 9, 0, 1}),
       {{10, 9, 0, 255}}},
      {"another broadcast set", lan({10, 9, 0, 1}, Ipv4Address{10, 9, 0, 127}), {{10, 9, 0, 127}, {10, 9, 0, 255}}},
      {"loopback's /8", loopback(), {{127, 255, 255, 255}}},
      {"an interface that is down", down, {}},
      {"a /32 point-to-point link", point_to_point, {}},
      {"a /31 pair", pair, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(subnet_broadcasts(std::vector<HostInterface>{c.interface}), c.broadcasts);
  }

  const std::vector<HostInterface> host{loopback(), lan({10, 9, 0, 1})};
  ASSERT_TRUE(refresh_host_addresses("tick", host, nullptr));
  EXPECT_TRUE(host_addresses::names_no_sender_here(word({10, 9, 0, 255})));
  EXPECT_TRUE(host_addresses::names_no_sender_here(word({0, 0, 0, 0})));
  EXPECT_FALSE(host_addresses::names_no_sender_here(word({10, 9, 0, 2})));
  EXPECT_FALSE(host_addresses::names_no_sender_here(word({10, 9, 1, 255})));
  EXPECT_TRUE(host_addresses::is_host_address(word({10, 9, 0, 1})));
}

// A listing that fails keeps the list it had, so same-host peers are still
// known as such, and says so once for a run of failures; a listing that
// succeeds replaces it, an interface gone included.
TEST_F(HostAddressList, AFailedListingKeepsTheListAndWarnsOnce) {
  Warnings warnings;
  const std::vector<HostInterface> two{loopback(), lan({10, 9, 0, 1})};
  const std::vector<HostInterface> one{loopback()};
  const std::expected<std::vector<HostInterface>, int> failed = std::unexpected(EMFILE);
  ASSERT_TRUE(refresh_host_addresses("tick", two, warnings.stream()));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(refresh_host_addresses("tick", failed, warnings.stream()));
  EXPECT_TRUE(host_addresses::is_host_address(word({10, 9, 0, 1})));
  EXPECT_TRUE(host_addresses::is_subnet_broadcast(word({10, 9, 0, 255})));
  const std::string warning =
      "trlc[tick]: listing this host's addresses failed (getifaddrs: Too many open files); the address rule keeps "
      "the addresses it listed before\n";
  EXPECT_EQ(warnings.text(), warning);

  ASSERT_TRUE(refresh_host_addresses("tick", one, warnings.stream()));
  EXPECT_FALSE(host_addresses::is_host_address(word({10, 9, 0, 1})));
  EXPECT_FALSE(host_addresses::is_subnet_broadcast(word({10, 9, 0, 255})));
  EXPECT_TRUE(host_addresses::is_host_address(word({127, 0, 0, 1})));
  EXPECT_FALSE(refresh_host_addresses("tick", failed, warnings.stream()));
  EXPECT_EQ(warnings.text(), warning + warning);
  EXPECT_TRUE(host_addresses::is_host_address(word({127, 0, 0, 1})));
}

// Receive threads read the list while the tick thread replaces it with
// lists that hold the same addresses in other places: each read sees one
// list whole, never an address missing or one that neither holds.
TEST_F(HostAddressList, ReadsBesideReplacementsSeeOneListWhole) {
  const std::vector<HostInterface> first{loopback(), lan({10, 9, 0, 1}), lan({10, 9, 0, 2}), lan({10, 9, 0, 3})};
  const std::vector<HostInterface> second{lan({10, 9, 0, 3}), lan({10, 9, 0, 2}), lan({10, 8, 0, 1}), loopback()};
  ASSERT_TRUE(refresh_host_addresses("tick", first, nullptr));
  std::atomic<bool> stop{false};
  std::thread tick([&] {
    for (int i = 0; i < 20'000 && !stop.load(); ++i) (void)refresh_host_addresses("tick", i % 2 ? first : second, nullptr);
  });
  std::atomic<std::size_t> faults{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      for (int i = 0; i < 50'000; ++i) {
        if (!host_addresses::is_host_address(word({127, 0, 0, 1})) ||
            !host_addresses::is_host_address(word({10, 9, 0, 3})) ||
            !host_addresses::is_subnet_broadcast(word({10, 9, 0, 255})) ||
            host_addresses::is_host_address(word({10, 7, 0, 1}))) {
          faults.fetch_add(1);
        }
      }
    });
  }
  for (auto& reader : readers) reader.join();
  stop.store(true);
  tick.join();
  EXPECT_EQ(faults.load(), 0u);
}

// A replacement stopped halfway (its thread preempted by a receive thread
// at a higher priority on its core) holds no reader up: reads see the list
// it replaces, whole, and the new one once it ends. Each round stops one
// while it writes the copy the reads are not on, the second while it
// rewrites the one they were on before.
TEST_F(HostAddressList, AReaderNeverWaitsForAReplacementStoppedHalfway) {
  constexpr std::size_t kN = 4;
  using Words = trellic_rtps::shared_words::SharedWords<kN>;
  Words words;
  const std::vector<std::uint32_t> before{1, 2, 3};
  const std::vector<std::uint32_t> after{4, 5};
  words.assign(before);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const auto& replaced = round == 0 ? before : after;
    const auto& replacing = round == 0 ? after : before;
    std::array<std::uint32_t, kN> seen{};
    std::size_t count = 0;
    std::future<void> read;
    {
      Words::Replacement replacement(words);
      replacement.write(std::vector<std::uint32_t>{9});
      read = std::async(std::launch::async, [&] { count = words.copy(seen); });
      // Released either way: a read that waits ends once the replacement does.
      const bool waited = read.wait_for(std::chrono::seconds(5)) != std::future_status::ready;
      EXPECT_FALSE(waited) << "the read waited for the replacement";
      replacement.write(replacing);
    }
    read.get();
    EXPECT_EQ(std::vector<std::uint32_t>(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(count)), replaced);
    EXPECT_TRUE(words.contains(replacing.front()));
    EXPECT_FALSE(words.contains(9));
  }
}

}  // namespace
