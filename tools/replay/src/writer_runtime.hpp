#pragma once

// The participant as re-injection drives it: one runtime on a domain and
// writers on it. The program binds it to the C-callable runtime and writer
// functions (LiveWriterRuntime); tests bind a fake.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace trellic_replay {

class WriterRuntime {
 public:
  using WriterId = std::size_t;  // writers are numbered from 0 in creation order
  using Clock = std::chrono::steady_clock;

  virtual ~WriterRuntime() = default;
  // The time on the clock its waits run by.
  virtual Clock::time_point now() const = 0;
  // Starts the participant; false when it cannot be started.
  virtual bool start(std::uint32_t domain) = 0;
  // Waits up to `timeout` for `minimum` remote participants; running out of
  // time is no failure.
  virtual void wait_for_peers(std::int32_t minimum, std::chrono::milliseconds timeout) = 0;
  // Creates a writer on the NUL-terminated names; none when that fails. With
  // a representation (0 XCDR1, 2 XCDR2) the writer announces that one alone
  // and every sample carries the encapsulation it is written with.
  virtual std::optional<WriterId> create_writer(const char* topic, const char* type_name, bool reliable,
                                                std::optional<std::int16_t> representation) = 0;
  // Waits up to `timeout` (0: only looks) for `minimum` matched readers that
  // know the writer; whether they were there.
  virtual bool wait_for_matched(WriterId writer, std::int32_t minimum, std::chrono::milliseconds timeout) = 0;
  // Publishes the bytes as one sample, behind the header of the encapsulation
  // given or else the writer's own; 0 on success, else the interface's
  // negative status.
  virtual std::int32_t write(WriterId writer, std::optional<std::array<std::uint8_t, 2>> encapsulation,
                             std::span<const std::uint8_t> payload) = 0;
  // Waits up to `timeout` until every matched reliable reader has
  // acknowledged every sample of the writer, and returns how many samples
  // some such reader has still not acknowledged (0: all were); none when the
  // count cannot be had.
  virtual std::optional<std::uint64_t> wait_for_acknowledgements(WriterId writer,
                                                                 std::chrono::milliseconds timeout) = 0;
  // How many samples the writer gave up, once per sample and matched
  // reliable reader, for readers that stopped acknowledging them past the
  // writer's bounds or whose participant went away; none when the count
  // cannot be had.
  virtual std::optional<std::uint64_t> samples_given_up(WriterId writer) = 0;
  // The matched reliable readers that the writer met after frames had gone
  // out: each reader's participant (its GUID prefix) and the frames written
  // before it matched, which it never gets. Empty when there are none or
  // they cannot be had.
  struct LateReader {
    std::array<std::uint8_t, 12> participant{};
    std::uint64_t frames_missed = 0;
    // Lost (its participant's lease ended) and matched again: frames_missed
    // are those written while it was away.
    bool returned = false;
  };
  virtual std::vector<LateReader> late_readers(WriterId writer) = 0;
  // Releases every writer, then the runtime, which stops the participant.
  virtual void stop() = 0;
};

}  // namespace trellic_replay
