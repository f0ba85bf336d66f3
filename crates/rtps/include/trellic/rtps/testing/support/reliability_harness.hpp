#pragma once

// An in-process network for reliable writers and readers: no sockets, no
// threads, simulated time. Every writer is matched with every reader; their
// datagrams travel through a channel that drops, duplicates and reorders them
// by a seeded generator. The harness checks that each reader receives every
// sample of every writer exactly once, in order and intact.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/wire/message_builder.hpp"
#include "trellic/rtps/endpoints/reliable_reader.hpp"
#include "trellic/rtps/endpoints/reliable_writer.hpp"

namespace trellic_rtps::reliability_harness {

using runtime_clock::RuntimeTime;

struct ChannelFaults {
  double loss = 0.0;        // chance that one copy of a datagram is dropped
  double duplicate = 0.0;   // chance that a datagram is delivered twice
  std::uint32_t max_delay_steps = 0;  // each copy is held 0..max steps: reordering
};

struct HarnessOptions {
  std::size_t writers = 1;
  std::size_t readers = 1;
  std::uint64_t samples_per_writer = 100;
  std::size_t sample_size = 64;
  ChannelFaults faults;
  std::uint64_t seed = 1;
  // Samples a writer may have unacknowledged by its slowest reader; below the
  // writer's history depth, so nothing unacknowledged is ever evicted.
  std::uint64_t window = 16;
  std::uint64_t reorder_capacity = 256;  // per writer, in each reader
};

struct HarnessResult {
  bool complete = false;       // every reader got every sample
  std::uint64_t steps = 0;     // simulated ticks taken
  std::uint64_t delivered = 0; // samples released to readers
  std::uint64_t datagrams = 0; // datagrams handed to the channel
  std::uint64_t dropped = 0;   // copies the channel dropped
  std::string violation;       // the first out-of-order, duplicate or corrupt delivery
};

// The payload writer publishes as sample sn: a pattern of both, so a reader
// can check every octet.
std::vector<std::uint8_t> sample_payload(std::size_t writer, std::uint64_t sn, std::size_t size);
bool is_sample_payload(std::size_t writer, std::uint64_t sn, std::size_t size, std::span<const std::uint8_t> bytes);

// The datagrams in flight, each copy with the step at which it arrives.
class LossyChannel {
 public:
  struct Arrival {
    std::vector<std::uint8_t> bytes;
    std::uint32_t port;  // names the endpoint
  };

  LossyChannel(ChannelFaults faults, std::uint64_t seed) : faults_(faults), random_(seed) {}

  void send(const message_builder::OutboundDatagram& datagram, std::uint64_t now_step);
  // Removes and returns the copies due at or before step, in arrival order.
  std::vector<Arrival> take_due(std::uint64_t step);
  bool idle() const { return in_flight_.empty(); }
  std::uint64_t dropped() const { return dropped_; }

 private:
  bool chance(double p);

  ChannelFaults faults_;
  std::mt19937_64 random_;
  std::multimap<std::uint64_t, Arrival> in_flight_;
  std::uint64_t dropped_ = 0;
};

class ReliabilityHarness {
 public:
  static constexpr std::chrono::nanoseconds kStep = std::chrono::milliseconds(5);

  explicit ReliabilityHarness(HarnessOptions options);
  // Steps until every reader holds every sample, a violation is seen, or
  // max_steps have passed.
  HarnessResult run(std::uint64_t max_steps);

 private:
  struct ReaderEndpoint {
    reliable_reader::ReliableReader reader;
    std::vector<std::uint64_t> next_sn;  // per writer: the sn expected next
  };

  void write_allowed(std::size_t writer, RuntimeTime now);
  void deliver(const LossyChannel::Arrival& arrival, RuntimeTime now);
  void to_reader(std::size_t index, const std::vector<std::uint8_t>& bytes, RuntimeTime now);
  void to_writer(std::size_t index, const std::vector<std::uint8_t>& bytes, RuntimeTime now);
  void check(std::size_t reader, const std::vector<reliable_reader::DeliveredSample>& samples);
  template <typename Result>
  void send_all(Result datagrams);
  bool complete() const;

  HarnessOptions options_;
  LossyChannel channel_;
  std::vector<reliable_writer::ReliableWriter> writers_;
  std::vector<ReaderEndpoint> readers_;
  std::uint64_t step_ = 0;
  HarnessResult result_;
};

}  // namespace trellic_rtps::reliability_harness
