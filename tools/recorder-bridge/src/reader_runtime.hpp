#pragma once

// The participant as the bridge drives it: one runtime on a domain and one
// recording reader per topic. The program binds it to the C-callable runtime
// and reader functions (LiveReaderRuntime); tests bind a fake.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "trellic/rtps/endpoints/metrics.hpp"
#include "trellic/rtps/endpoints/refused_samples.hpp"

namespace trellic_recorder_bridge {

class ReaderRuntime {
 public:
  virtual ~ReaderRuntime() = default;
  // Starts the participant; false when it cannot be started.
  virtual bool start(std::uint32_t domain) = 0;
  // Waits up to `timeout` for `minimum` remote participants; running out of
  // time is no failure.
  virtual void wait_for_peers(std::int32_t minimum, std::chrono::milliseconds timeout) = 0;
  // Adds a reader that takes what reliable writers publish reliably and also
  // what best-effort writers publish; false when it cannot be created.
  // Readers are numbered from 0 in the order added.
  virtual bool add_reader(const std::string& topic, const std::string& type_name) = 0;
  // One sample: its serialized bytes (empty for an empty sample) and the
  // identifier of the encapsulation they were serialized under.
  struct Sample {
    std::vector<std::uint8_t> payload;
    std::array<std::uint8_t, 2> encapsulation{0x00, 0x07};
  };
  // The next sample, or none when the reader has nothing now.
  virtual std::optional<Sample> take(std::size_t reader) = 0;
  // Samples the readers lost since the start: given up (too large for the
  // runtime), skipped without having been received, or received and not
  // deliverable. Still answers after stop.
  virtual std::uint64_t samples_lost() const = 0;
  // Submessages the readers refused since the start as far ahead of their
  // writer from an address it never announced. Still answers after stop.
  virtual std::uint64_t submessages_refused() const = 0;
  // Of submessages_refused, those of writers that the readers followed later:
  // genuine writers that ran far ahead. Still answers after stop.
  virtual std::uint64_t submessages_refused_then_followed() const = 0;
  // What the receive path refused since the start for any other cause, by
  // cause. Still answers after stop.
  virtual trellic_rtps::metrics::RefusalCounts refusals() const { return {}; }
  // Of the samples refused as from a writer their reader did not know, by
  // writer and number: how many their writer repaired later, how many it
  // never did, and how many came from addresses not proven their
  // participant's. Asked after stop: what is unrepaired then was lost.
  virtual trellic_rtps::refused_samples::Outstanding refused_samples() const { return {}; }
  // The readers take nothing more in, and keep what they took in: they leave
  // the domain and the participant stops, so that nothing more arrives or is
  // acknowledged, while every sample they received (and so acknowledged)
  // stays for take(), which hands those over and then finds nothing.
  virtual void stop_intake() = 0;
  // Destroys the readers in the order added, then the runtime, which stops
  // the participant if stop_intake has not. Nothing is taken afterwards.
  virtual void stop() = 0;
};

}  // namespace trellic_recorder_bridge
