#pragma once

// The handles that the C-callable functions hand out (opaque in trellic.h).
// Each holds one share of its runtime: the participant runs until the runtime
// handle and every writer and reader handle are released.

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "trellic/dcps/runtime/runtime.hpp"
#include "trellic/foundation/sync.hpp"
#include "trellic/rtps/wire/wire_types.hpp"
#include "trellic.h"

// Released with trellic_runtime_destroy, which shuts the runtime down when it
// held the last share.
struct TrellicRuntime {
  std::shared_ptr<trellic_dcps::runtime::DcpsRuntime> runtime;
};

// Released with trellic_writer_destroy, which also removes the writer from
// the runtime and announces its departure.
struct TrellicWriter {
  std::shared_ptr<trellic_dcps::runtime::DcpsRuntime> runtime;
  trellic_rtps::wire_types::EntityId entity_id;
};

namespace trellic {

// The receiving end of a reader's channel and what a take keeps between
// calls: takes move samples out of the channel in batches, so that a
// program taking one sample per call shares the channel's lock with the
// receive thread once per batch, not twice per sample.
struct ReaderTakes {
  using UserSample = trellic_dcps::runtime::UserSample;

  explicit ReaderTakes(trellic_dcps::sample_channel::Receiver<UserSample> channel) : receiver(std::move(channel)) {}

  trellic_dcps::sample_channel::Receiver<UserSample> receiver;
  // Taken from the channel, not yet handed to the program: batch[next] on.
  std::vector<UserSample> batch;
  std::size_t next = 0;
  // Handed to the program (their payloads copied out), with the octets their
  // buffers hold: they go back to the channel with the next batch, for reuse.
  std::vector<std::pair<UserSample, std::size_t>> spent;
};

}  // namespace trellic

// Released with trellic_reader_destroy, which also removes the reader from
// the runtime and announces its departure. trellic_reader_close does that
// alone and keeps the channel's receiving end for takes.
struct TrellicReader {
  std::shared_ptr<trellic_dcps::runtime::DcpsRuntime> runtime;  // empty once closed
  // Serialises takes on this handle; the runtime sends into the channel
  // without it.
  trellic_foundation::sync::Mutex<trellic::ReaderTakes> samples;
  trellic_rtps::wire_types::EntityId entity_id;
};

namespace trellic {

using TrellicRuntime = ::TrellicRuntime;
using TrellicWriter = ::TrellicWriter;
using TrellicReader = ::TrellicReader;

}  // namespace trellic
