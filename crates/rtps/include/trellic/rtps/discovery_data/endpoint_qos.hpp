#pragma once

// The QoS of one writer or reader: what a program configures, what the
// runtime keeps in the endpoint's slot, what publication and subscription
// data announce and what matching compares. Durations are wire durations,
// infinite unless set.

#include <cstdint>
#include <string>
#include <vector>

#include "trellic/rtps/wire/duration.hpp"

namespace trellic_rtps::endpoint_qos {

using duration::Duration;

// The enumerators carry their wire values. Decoders map a received value
// they have no name for to the default kind, the one an announcement without
// the policy stands for, so such a peer is still discovered.
enum class DurabilityKind : std::uint32_t { Volatile = 0, TransientLocal = 1, Transient = 2, Persistent = 3 };
enum class ReliabilityKind : std::uint32_t { BestEffort = 1, Reliable = 2 };
enum class OwnershipKind : std::uint32_t { Shared = 0, Exclusive = 1 };
enum class LivelinessKind : std::uint32_t { Automatic = 0, ManualByParticipant = 1, ManualByTopic = 2 };

// 100 ms.
inline constexpr Duration kDefaultMaxBlockingTime{0, 0x19999999};

struct ReliabilityQos {
  ReliabilityKind kind = ReliabilityKind::BestEffort;
  Duration max_blocking_time = kDefaultMaxBlockingTime;
  friend bool operator==(const ReliabilityQos&, const ReliabilityQos&) = default;
};

struct LivelinessQos {
  LivelinessKind kind = LivelinessKind::Automatic;
  Duration lease_duration = duration::kInfinite;
  friend bool operator==(const LivelinessQos&, const LivelinessQos&) = default;
};

// The defaults are what an announcement that leaves a policy out stands for.
struct EndpointQos {
  DurabilityKind durability = DurabilityKind::Volatile;
  ReliabilityQos reliability;
  OwnershipKind ownership = OwnershipKind::Shared;
  LivelinessQos liveliness;
  Duration deadline = duration::kInfinite;
  std::vector<std::string> partition;  // empty: the default partition
  std::vector<std::uint8_t> user_data;
  std::vector<std::uint8_t> topic_data;
  std::vector<std::uint8_t> group_data;
  // Writers only: readers neither announce nor read them.
  Duration lifespan = duration::kInfinite;
  std::int32_t ownership_strength = 0;

  bool reliable() const { return reliability.kind == ReliabilityKind::Reliable; }
  friend bool operator==(const EndpointQos&, const EndpointQos&) = default;
};

// What a program configures when it names nothing but reliability: the
// defaults above, RELIABLE or BEST_EFFORT with a 100 ms maximum blocking time.
inline EndpointQos default_qos(bool reliable) {
  EndpointQos qos;
  qos.reliability.kind = reliable ? ReliabilityKind::Reliable : ReliabilityKind::BestEffort;
  return qos;
}

}  // namespace trellic_rtps::endpoint_qos
