#pragma once

// Turning what a reliable reader releases into the items of a local reader's
// sample channel.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "trellic/dcps/slots/reader_listener.hpp"
#include "trellic/dcps/slots/sample_channel.hpp"
#include "trellic/dcps/slots/user_sample.hpp"
#include "trellic/rtps/endpoints/reliable_reader.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_dcps::runtime {

// At least the 4-octet encapsulation header, with an identifier of CDR,
// PL_CDR, CDR2, D_CDR2 (appendable) or PL_CDR2 (mutable), in either byte
// order: 0, 1, 2, 3, 6, 7, 8, 9, 10, 11. The option octets are not examined.
bool is_accepted_encapsulation(std::span<const std::uint8_t> serialized);

// A disposed or unregistered change gives a lifecycle sample keyed by its key
// hash, else by the first 16 octets of its payload (zero-filled). An alive
// change with an accepted encapsulation gives a data sample: the payload
// without its header and without the padding octets that the header's
// options announce, the writer and the strength recorded for it (0 when
// none). Any other change gives nothing. A data sample reuses the payload
// buffer of recycled (a sample its consumer handed back) when given.
std::optional<UserSample> delivered_to_user_sample(
    const trellic_rtps::reliable_reader::DeliveredSample& sample,
    const std::map<trellic_rtps::wire_types::Guid, std::int32_t>& writer_strengths,
    std::optional<UserSample> recycled = std::nullopt);

// Appends to samples the user sample of each change released, in order,
// each refilling a buffer taken from the back of spares while there are any;
// a change that gives none is counted (acknowledged, yet nothing a taker
// could read). Returns the channel octets appended.
std::size_t append_user_samples(std::span<const trellic_rtps::reliable_reader::DeliveredSample> released,
                                const std::map<trellic_rtps::wire_types::Guid, std::int32_t>& writer_strengths,
                                std::vector<UserSample>& spares, std::vector<UserSample>& samples);

// Moves samples into the channel in order, in one hand-over: a reliable
// reader loses nothing (its channel pauses instead), a best-effort one drops
// the oldest (counted). With the receiving end gone nobody takes from the
// reader any more, and the samples are dropped.
void send_to_channel(bool reliable, const sample_channel::Sender<UserSample>& sample_tx,
                     std::vector<UserSample>& samples);

// Samples a reader released under its slot's lock, with what delivering them
// takes of the slot, for delivery once the lock is released: the listener
// must not run under it.
struct ReleasedSamples {
  std::vector<UserSample> samples;
  std::shared_ptr<ReaderListenerCell> listener;
  std::optional<sample_channel::Sender<UserSample>> sample_tx;
  bool reliable = true;

  // Without the slot's lock: each data sample to the listener, when one is
  // installed, then all of them to the channel (send_to_channel), in order.
  // Leaves samples empty.
  void deliver();
};

}  // namespace trellic_dcps::runtime
