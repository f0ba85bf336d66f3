#include "runtime/runtime_core.hpp"

#include <sys/socket.h>

#include <array>
#include <exception>
#include <string>
#include <utility>

#include "runtime/announce_locator.hpp"
#include "runtime/domain_port.hpp"
#include "runtime/host_address_refresh.hpp"
#include "runtime/local_participant_data.hpp"
#include "receive/receive_loop.hpp"
#include "runtime/thread_bodies.hpp"
#include "runtime/unicast_discovery.hpp"
#include "trellic/foundation/thread.hpp"

namespace trellic_dcps::runtime {

namespace {

constexpr std::chrono::seconds kReceiveTimeout{1};
constexpr Ipv4Address kAnyAddress{0, 0, 0, 0};

// The step that failed and the system's reason: "user unicast bind:
// Address already in use (os error 98)".
DcpsError socket_failure(const char* step, const trellic_transport_udp::io_error::IoError& error) {
  return DcpsError::transport(std::string(step) + ": " + error.message());
}

std::expected<UdpTransport, DcpsError> with_receive_timeout(
    std::expected<UdpTransport, trellic_transport_udp::io_error::IoError> bound, const char* bind_step,
    const char* timeout_step) {
  if (!bound) return std::unexpected(socket_failure(bind_step, bound.error()));
  auto timed = UdpTransport::with_timeout(std::move(*bound), kReceiveTimeout);
  if (!timed) return std::unexpected(socket_failure(timeout_step, timed.error()));
  return std::move(*timed);
}

// The participant's multicast leaves by the interface of the address it
// announces (announced), so that it comes from that address and not from
// 0.0.0.0 (as on a host whose only interface is loopback) or another
// interface's: a peer that has heard it from its own address takes nothing
// in its name from others. Its multicast receivers join the groups on that
// interface too, where its own multicast and that of our other participants
// here arrive, besides where interface_addr says or the route to the group
// picks, where other stacks may send theirs. A membership or interface that
// cannot be set leaves what was there.
std::expected<RuntimeSockets, DcpsError> open_sockets(std::uint16_t port, const RuntimeConfig& config,
                                                      Ipv4Address announced) {
  auto joined = UdpTransport::bind_multicast_v4(config.spdp_multicast_group, port, config.interface_addr);
  // Without a route for multicast the participant discovers by unicast, as
  // other stacks do, rather than not starting at all.
  const bool multicast = joined || !lacks_multicast_route(joined.error());
  if (!multicast) {
    say_running_without_multicast(config.spdp_multicast_group, joined.error());
    joined = bind_unicast_discovery(port);
  }
  auto spdp = with_receive_timeout(std::move(joined), "spdp multicast bind", "spdp multicast set_timeout");
  if (!spdp) return std::unexpected(spdp.error());
  if (multicast) (void)spdp->join_also(config.spdp_multicast_group, announced);
  auto meta =
      with_receive_timeout(UdpTransport::bind_v4(kAnyAddress, 0), "spdp unicast bind", "spdp unicast set_timeout");
  if (!meta) return std::unexpected(meta.error());
  auto user =
      with_receive_timeout(UdpTransport::bind_v4(kAnyAddress, 0), "user unicast bind", "user unicast set_timeout");
  if (!user) return std::unexpected(user.error());
  auto tx = UdpTransport::bind_v4(kAnyAddress, 0);
  if (!tx) return std::unexpected(socket_failure("spdp mc-tx bind", tx.error()));
  (void)tx->send_multicast_from(announced);
  (void)user->send_multicast_from(announced);
  // Shared user traffic is a speed-up only: a port that cannot be joined
  // leaves the participant reachable by unicast alone. It takes only what is
  // sent to the group: a unicast datagram reaches the participant once, at
  // its user socket.
  std::optional<UdpTransport> user_multicast_rx;
  if (multicast) {
    if (auto bound = UdpTransport::bind_multicast_v4(kSpdpMulticastGroup, user_multicast_port(port),
                                                     config.interface_addr, true)) {
      if (auto timed = UdpTransport::with_timeout(std::move(*bound), kReceiveTimeout)) {
        (void)timed->join_also(kSpdpMulticastGroup, announced);
        user_multicast_rx = std::move(*timed);
      }
    }
  }
  // Always to the fixed group, whichever group the SPDP receiver joined.
  std::vector<Locator> spdp_destinations =
      multicast ? std::vector<Locator>{Locator::udp_v4(kSpdpMulticastGroup, port)}
                : unicast_discovery_destinations(port, static_cast<std::uint16_t>(spdp->local().port));
  return RuntimeSockets{std::move(*spdp),         std::move(*meta),
                        std::move(*user),         std::move(*tx),
                        std::move(user_multicast_rx), std::move(spdp_destinations),
                        multicast};
}

// The core whose thread the calling thread is, if any.
thread_local const RuntimeCore* own_thread_of = nullptr;

// Joins every thread that was started, whatever it did.
void join_all(std::vector<std::thread>& threads) {
  for (std::thread& thread : threads) {
    if (thread.joinable()) thread.join();
  }
  threads.clear();
}

// Ends the receives that the receive threads wait in, so that they find the
// stop flag at once and not after their time-out: a program that releases
// its runtime then ends without waiting up to kReceiveTimeout for each.
// Only the receiving side is shut; the user socket still sends.
void shut_receiving(const RuntimeSockets& sockets) {
  for (const UdpTransport* socket : {&sockets.spdp_multicast_rx, &sockets.metatraffic_rx, &sockets.user_socket}) {
    (void)::shutdown(socket->native_handle(), SHUT_RD);
  }
  if (sockets.user_multicast_rx) (void)::shutdown(sockets.user_multicast_rx->native_handle(), SHUT_RD);
}

}  // namespace

std::expected<std::unique_ptr<RuntimeCore>, DcpsError> RuntimeCore::open(std::uint32_t domain_id,
                                                                         const GuidPrefix& guid_prefix,
                                                                         RuntimeConfig config) {
  const auto port = trellic_dcps::runtime::domain_port(domain_id);
  if (!port) return std::unexpected(port.error());
  (void)refresh_host_addresses("start");
  // The unicast sockets are bound to the wildcard: each is announced with
  // this address.
  const Ipv4Address announced = announce_locator(Locator::udp_v4(kAnyAddress, 0), config.interface_addr).ipv4();
  auto sockets = open_sockets(*port, config, announced);
  if (!sockets) return std::unexpected(sockets.error());

  const AnnouncedLocators locators{
      .default_unicast = Locator::udp_v4(announced, sockets->user_socket.local().port),
      .metatraffic_unicast = Locator::udp_v4(announced, sockets->metatraffic_rx.local().port),
      .shared_multicast = sockets->user_multicast_rx
                              ? std::optional(sockets->user_multicast_rx->local())
                              : std::nullopt,
      .metatraffic_multicast = sockets->multicast,
  };
  auto own_data = local_participant_data(guid_prefix, domain_id, *port, locators, config);
  return std::make_unique<RuntimeCore>(domain_id, *port, guid_prefix, std::move(config), std::move(*sockets),
                                       std::move(own_data));
}

std::expected<void, DcpsError> RuntimeCore::start_threads() {
  struct ThreadStart {
    const char* name;
    const char* spawn_error;
    void (*body)(RuntimeCore&, const std::atomic<bool>&);
  };
  static constexpr std::array<ThreadStart, 5> kThreads{{
      {"trlc-recv-spdp-mc", "spawn trlc-recv-spdp-mc thread", &recv_spdp_loop},
      {"trlc-recv-meta", "spawn trlc-recv-meta thread", &recv_metatraffic_loop},
      {"trlc-recv-user", "spawn trlc-recv-user thread", &recv_user_loop},
      {"trlc-tick", "spawn trlc-tick thread", &tick_loop},
      {"trlc-recv-umc", "spawn trlc-recv-umc thread", &recv_user_multicast_loop},
  }};
  // Set before any thread or take reads it.
  const auto cores = cores_of_this_process();
  user_receive_turn_.shared = cores && *cores < AdaptivePoll::kFewestPollingCores;
  std::vector<std::thread> started;
  started.reserve(kThreads.size());  // a started thread is never dropped unjoined
  for (const ThreadStart& entry : kThreads) {
    try {
      started.push_back(trellic_foundation::spawn_named(entry.name, [this, body = entry.body] {
        own_thread_of = this;
        body(*this, stop_flag_);
      }));
    } catch (const std::exception&) {
      request_stop();
      join_all(started);
      return std::unexpected(DcpsError::internal(entry.spawn_error));
    }
  }
  auto handles = thread_handles_.lock();
  if (!handles) {
    request_stop();
    join_all(started);
    return std::unexpected(DcpsError::internal("runtime handles mutex poisoned"));
  }
  **handles = std::move(started);
  return {};
}

bool RuntimeCore::on_own_thread() const { return own_thread_of == this; }

RuntimeCore::RuntimeCore(std::uint32_t domain_id, std::uint16_t domain_port, const GuidPrefix& guid_prefix,
                         RuntimeConfig config, RuntimeSockets sockets,
                         trellic_rtps::participant_data::ParticipantBuiltinTopicData own_data)
    : config_(std::move(config)),
      start_time_(std::chrono::steady_clock::now()),
      sockets_(std::move(sockets)),
      sedp_("sedp", guid_prefix, trellic_rtps::wire_types::kTrellicVendorId, config_.remote_endpoints_in_all),
      wlp_("wlp", WlpEndpoint(guid_prefix, effective_wlp_period(config_).to_chrono())),
      beacon_("beacon", SpdpBeacon(std::move(own_data))),
      guid_prefix_(guid_prefix),
      domain_id_(domain_id),
      domain_port_(domain_port) {}

RuntimeCore::~RuntimeCore() { shutdown(); }

void RuntimeCore::request_stop() { stop_flag_.store(true, std::memory_order_relaxed); }

void RuntimeCore::shutdown() {
  send_held_samples();
  request_stop();
  shut_receiving(sockets_);
  {
    // Joined even when a holder of the list failed: the threads use this
    // runtime, so none may outlive it. Until its receive thread ends, the
    // writers still answer acknowledgements with repairs.
    auto handles = thread_handles_.lock_ignoring_poison();
    join_all(*handles);
  }
  // Peers learn of the departure while the sockets are still open; the
  // tick thread has ended, so no beacon of ours follows it.
  if (!departed_.exchange(true)) announce_departure();
}

RuntimeTime RuntimeCore::now() const {
  const auto elapsed = std::chrono::steady_clock::now() - start_time_;
  if (elapsed <= elapsed.zero()) return RuntimeTime{};
  return RuntimeTime(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed));
}

}  // namespace trellic_dcps::runtime
