#pragma once

// The handles that the C-callable functions hand out. Each holds one share of
// its runtime: the participant runs until the runtime handle and every writer
// and reader handle are released.

#include <memory>

#include "crates/dcps/src/runtime.hpp"
#include "crates/rtps/src/wire_types.hpp"

namespace trellic {

// Released by the program that created it (delete), which shuts the runtime
// down when it held the last share.
struct TrellicRuntime {
  std::shared_ptr<trellic_dcps::runtime::DcpsRuntime> runtime;
};

// No C function releases a writer handle: its creator deletes it. The writer
// stays registered in the runtime until the runtime itself goes.
struct TrellicWriter {
  std::shared_ptr<trellic_dcps::runtime::DcpsRuntime> runtime;
  trellic_rtps::wire_types::EntityId entity_id;
};

}  // namespace trellic
