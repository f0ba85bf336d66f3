#pragma once

// The handles that the C-callable functions hand out (opaque in trellic.h).
// Each holds one share of its runtime: the participant runs until the runtime
// handle and every writer and reader handle are released.

#include <memory>

#include "trellic/dcps/runtime/runtime.hpp"
#include "crates/foundation/src/sync.hpp"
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

// Released with trellic_reader_destroy, which also removes the reader from
// the runtime and announces its departure.
struct TrellicReader {
  std::shared_ptr<trellic_dcps::runtime::DcpsRuntime> runtime;
  // Serialises takes on this handle; the runtime sends into the channel
  // without it.
  trellic_foundation::sync::Mutex<trellic_dcps::sample_channel::Receiver<trellic_dcps::runtime::UserSample>> samples;
  trellic_rtps::wire_types::EntityId entity_id;
};

namespace trellic {

using TrellicRuntime = ::TrellicRuntime;
using TrellicWriter = ::TrellicWriter;
using TrellicReader = ::TrellicReader;

}  // namespace trellic
