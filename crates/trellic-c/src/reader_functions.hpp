#pragma once

// C-callable functions that create a reader, take its samples and release
// reader and runtime handles. They run on the caller's thread; failures
// become a null handle or a negative status, never an exception or a message.

#include <cstdint>

#include "crates/dcps/src/runtime.hpp"
#include "crates/foundation/src/sync.hpp"
#include "crates/trellic-c/src/handles.hpp"

namespace trellic {

// Released with trellic_reader_destroy. The reader stays registered in the
// runtime; samples that arrive for it later are dropped.
struct TrellicReader {
  std::shared_ptr<trellic_dcps::runtime::DcpsRuntime> runtime;
  // Serialises takes on this handle; the runtime sends into the channel
  // without it.
  trellic_foundation::sync::Mutex<trellic_dcps::sample_channel::Receiver<trellic_dcps::runtime::UserSample>> samples;
  trellic_rtps::wire_types::EntityId entity_id;
};

}  // namespace trellic

extern "C" {

// A reader on the topic with infinite deadline and lease, shared ownership,
// automatic liveliness, volatile durability, no partitions, announced
// reliable when reliable is not 0; or null for a null argument, a name that
// is not UTF-8, or a failed registration.
trellic::TrellicReader* trellic_reader_create(const trellic::TrellicRuntime* runtime, const char* topic_name,
                                              const char* type_name, std::int32_t reliable);

// Never blocks; lifecycle notices are skipped. 0 with the next sample's
// payload in a buffer from malloc that the caller releases with free; 0 with
// a non-null pointer and length 0 for a sample with an empty payload (nothing
// to release); 0 with null and 0 when no sample waits. -2 for a null
// argument (nothing written), -5 when the handle's lock is poisoned, -1 with
// null and 0 on an internal failure (the sample in hand, if any, is lost).
std::int32_t trellic_reader_take(trellic::TrellicReader* reader, std::uint8_t** data, std::uint64_t* length);

// Clears the reader's listener and releases the handle. When it held the
// last share of its runtime, the participant stops before this returns.
void trellic_reader_destroy(trellic::TrellicReader* reader);

// Releases the handle. When it held the last share (no reader or writer
// handle holds one), the participant stops before this returns.
void trellic_runtime_destroy(trellic::TrellicRuntime* runtime);
}
