#pragma once

// What a reliable reader remembers of writers it removed (their participant's
// lease ran out, say): the number up to which each was delivered or counted,
// and the count of its last HEARTBEAT.
// A writer that comes back under the same GUID may be the same one going on
// (it was only silent, and may take the reader as acknowledged that far), or
// a new life of it that numbers from 1 again; the reader resumes it after
// the remembered number and lets its first own traffic tell which.
//
// Bounded in count (kMaxDepartedWriters, the oldest gives way) and in age
// (kDepartedWriterMemory): past that the writer's participant has let ours
// go too, and a writer that comes back owes the reader nothing old.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_rtps::departed_writers {

using runtime_clock::RuntimeTime;
using wire_types::Guid;
using wire_types::SequenceNumber;

// Removed writers remembered at once.
inline constexpr std::size_t kMaxDepartedWriters = 64;

// How long a removed writer is remembered: the longest lease a participant
// commonly announces, ours included, after which its side has forgotten
// ours as well.
inline constexpr std::chrono::nanoseconds kDepartedWriterMemory = std::chrono::seconds(100);

struct LeftAt {
  SequenceNumber delivered = 0;       // delivered or counted up to there
  std::uint32_t heartbeat_count = 0;  // the highest of its HEARTBEATs, 0 for none
};

class DepartedWriters {
 public:
  // Remembers that the writer left at now, in place of what was remembered
  // of it before.
  void remember(const Guid& writer, LeftAt left_at, RuntimeTime now);
  // Where the writer left, forgetting it; none when it is not remembered or
  // left kDepartedWriterMemory or longer before now.
  std::optional<LeftAt> take(const Guid& writer, RuntimeTime now);
  void forget(const Guid& writer);
  // Forgets the writers that left kDepartedWriterMemory or longer before now.
  void expire(RuntimeTime now);

  std::size_t size() const { return departed_.size(); }

 private:
  struct Departed {
    Guid writer;
    LeftAt left_at;
    RuntimeTime since{};
  };
  std::vector<Departed> departed_;  // oldest first
};

}  // namespace trellic_rtps::departed_writers
