#pragma once

// The participant's settings. The C-callable interface always takes the
// defaults; the other values are for code that builds a runtime directly.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "trellic/discovery/sedp/cache.hpp"
#include "trellic/foundation/observability.hpp"

namespace trellic_dcps::runtime {

using Ipv4Address = std::array<std::uint8_t, 4>;

// Seconds and nanoseconds (below 10^9). Wider than std::chrono::nanoseconds
// so that any lease a caller may name can still be announced (saturated).
struct ConfigDuration {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;

  bool is_zero() const { return seconds == 0 && nanos == 0; }
  // Saturates at the largest std::chrono::nanoseconds.
  std::chrono::nanoseconds to_chrono() const;

  friend bool operator==(const ConfigDuration&, const ConfigDuration&) = default;
};

inline constexpr Ipv4Address kSpdpMulticastGroup{239, 255, 0, 1};

// The largest sample a local reader takes by default, encapsulation header
// included: a 64 MiB payload (camera images, dense point clouds).
inline constexpr std::uint64_t kDefaultMaxSampleBytes = 64 * 1048576 + 4;

struct RuntimeConfig {
  std::vector<std::uint8_t> user_data;
  // Offered by a local writer that names none of its own: XCDR1, XCDR2.
  std::vector<std::int16_t> data_representations{0, 2};
  std::optional<std::vector<std::size_t>> recv_cpu_affinity;
  std::optional<std::vector<std::size_t>> tick_cpu_affinity;
  std::optional<std::int32_t> recv_fifo_priority;
  std::optional<std::int32_t> tick_fifo_priority;
  // Sleep after each tick pass; zero means no sleep.
  ConfigDuration tick_period{0, 5'000'000};
  ConfigDuration spdp_period{5, 0};
  // Zero means lease_duration / 3.
  ConfigDuration wlp_period{0, 0};
  // Peers release a participant that fell silent after this long: a few
  // missed beacons, so a crashed process is forgotten in seconds.
  ConfigDuration lease_duration{20, 0};
  std::shared_ptr<trellic_foundation::observability::Sink> event_sink = trellic_foundation::observability::null_sink();
  // Only decides the group the SPDP receive socket joins: beacons, pulses and
  // the announced metatraffic multicast locator always use 239.255.0.1.
  Ipv4Address spdp_multicast_group = kSpdpMulticastGroup;
  Ipv4Address interface_addr{0, 0, 0, 0};
  bool security_enabled = false;
  bool negotiate_representations = true;
  // After start, this many beacons go out initial_announcement_period apart
  // (the first at once) before the beacons settle to spdp_period, so that
  // participants started together find each other at once.
  std::uint32_t initial_announcements = 5;
  ConfigDuration initial_announcement_period{0, 100'000'000};
  // For tests: each answer to a new participant's announcement with our own
  // goes out this long after that announcement (zero: at once), while SEDP
  // talks to the participant at once, as a peer stack that announces itself
  // late does.
  ConfigDuration first_contact_answer_delay{0, 0};
  // A reliable reader that owes acknowledgements and acknowledges nothing
  // new for this long stops holding its writers back (their writes no longer
  // wait for it) until it acknowledges again.
  ConfigDuration silent_reader_bound{1, 0};
  // Such a silent reader keeps its place for as long as it stays matched
  // (until its participant's lease ends, any datagram from it renewing the
  // lease): each writer's history keeps what it has not acknowledged, and
  // repairs it when it answers again, while that comes to at most
  // silent_reader_retention_bytes (payload plus 64 octets per sample) for
  // the writer, and what all writers of the runtime keep for silent readers
  // beyond their newest 32 samples comes to at most
  // silent_reader_retention_total_bytes. Past the writer's own bound, or
  // past the runtime's while the writer holds more than an even share of it
  // (that bound divided among the writers holding anything for silent
  // readers), the samples beyond the writer's newest 32 are given up:
  // counted, and the reader told that they will not come.
  std::uint64_t silent_reader_retention_bytes = 32 * 1048576;
  std::uint64_t silent_reader_retention_total_bytes = 64 * 1048576;
  // What each local reader's sample channel holds before a reliable reader
  // stops accepting from its writers (a best-effort one drops the oldest).
  // A channel below both bounds admits the next sample whatever its size, so
  // it holds at most reader_channel_max_bytes plus one sample of up to
  // max_sample_bytes.
  std::size_t reader_channel_max_samples = 4096;
  std::size_t reader_channel_max_bytes = 16 * 1048576;
  // The largest sample (serialized, encapsulation header included) that a
  // local reader reassembles and a local writer sends. A larger one is
  // given up by the reader once, acknowledged and counted. Reassembly memory
  // follows it: per remote writer one such sample (and the bookkeeping of
  // its fragments), per reader twice that.
  std::uint64_t max_sample_bytes = kDefaultMaxSampleBytes;
  // What remote participants' announced endpoints may take, all of them
  // together (each one alone holds at most 256 publications, 256
  // subscriptions and 1 MiB of announcements): a count of each kind and the
  // bytes of both kinds, those waiting out of order included. Past a bound
  // a new announcement is refused and counted; the endpoints already known
  // stay.
  trellic_discovery::sedp::cache::EndpointsInAll remote_endpoints_in_all{};
  // The writers one local reader matches at most. Each costs the reader a
  // look at every pass and every submessage, so without a bound a flood of
  // announced writers on one topic grows the cost of every sample with it;
  // a topic of real systems has a few writers, or some hundreds. A writer
  // past the bound is refused and counted once; the matched ones stay.
  std::size_t max_matched_writers = 4'096;
};

// The automatic writer-liveliness period: wlp_period, or lease_duration / 3
// when it is zero (20 s gives 6 s 666 666 666 ns).
ConfigDuration effective_wlp_period(const RuntimeConfig& config);

}  // namespace trellic_dcps::runtime
