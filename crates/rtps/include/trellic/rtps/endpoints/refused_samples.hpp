#pragma once

// The samples refused as from a writer their reader did not know, by writer
// and number, until a reader of this process delivers them (their writer
// repaired them once it was known) or counts them lost under a cause of its
// own. What is left when a program stops was offered and never recorded:
// lost. Shared by the process's readers, like the metrics.
//
// Only samples whose datagram came from an address that speaks for a known
// participant are taken as offered ("proven"); the others could be anyone's
// and are kept apart, so that a stranger's datagram never makes a loss.
// Memory is bounded for each kind apart (the unproven take no room from the
// proven): per writer in runs of numbers, and in writers; what does not fit
// is counted as never repaired.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_rtps::refused_samples {

using wire_types::Guid;
using wire_types::SequenceNumber;

// Writers kept of each kind, runs of numbers kept per writer and kind, and
// writers that left remembered.
inline constexpr std::size_t kMaxWriters = 256;
inline constexpr std::size_t kMaxRunsPerWriter = 64;

// source is the address the datagram came from; an unproven writer's first
// one is kept for note_writer_known.
void note_refused(const Guid& writer, SequenceNumber sn, bool proven,
                  const std::optional<wire_types::Locator>& source = std::nullopt);
// A reader of ours matched the writer: its unproven numbers, refused while
// its participant was not known yet (a publisher that starts, or restarts,
// before we learn it), are taken as offered when the address they came from
// speaks for the writer as its own.
void note_writer_known(const Guid& writer,
                       const std::function<bool(const std::optional<wire_types::Locator>&)>& own_address);
// A reader delivered the writer's sample sn.
void note_delivered(const Guid& writer, SequenceNumber sn);
// A reader counted the writer's numbers from first to last as lost.
void note_counted_lost(const Guid& writer, SequenceNumber first, SequenceNumber last);
// A reader's writer left with every number up to through delivered or
// counted: a late copy of one of them, refused once the writer is unknown,
// is no loss. The last kMaxWriters writers that left are remembered.
void note_left(const Guid& writer, SequenceNumber through);

struct Outstanding {
  // Proven samples still refused: never repaired so far.
  std::uint64_t unrepaired = 0;
  // Samples refused from addresses that were not proven, never repaired.
  std::uint64_t unproven = 0;
  // Proven samples that were refused and then delivered.
  std::uint64_t repaired = 0;
  // The writers of the unrepaired samples with how many each, most first.
  std::vector<std::pair<Guid, std::uint64_t>> writers;
};
Outstanding outstanding();

// Forgets everything (a program starting over in one process, tests).
void forget_all();

}  // namespace trellic_rtps::refused_samples
