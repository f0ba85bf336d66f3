#pragma once

// C-callable functions that create a writer, write samples and wait for
// matched readers. They run on the caller's thread; failures become a null
// handle or a negative status, never an exception or a message.

#include <cstddef>
#include <cstdint>

#include "crates/trellic-c/src/handles.hpp"

extern "C" {

// A writer on the topic with infinite deadline, lifespan and lease, no
// partitions, announced reliable when reliable is not 0; or null for a null
// argument, a name that is not UTF-8, or a failed registration.
trellic::TrellicWriter* trellic_writer_create(const trellic::TrellicRuntime* runtime, const char* topic_name,
                                              const char* type_name, std::int32_t reliable);

// Publishes a copy of the bytes as one sample: 0, -1 when the runtime's write
// fails, -2 for a null handle or null data with a length above 0 (null with
// length 0 writes an empty sample).
std::int32_t trellic_writer_write(const trellic::TrellicWriter* writer, const std::uint8_t* data, std::size_t length);

// 0 once at least min_matched remote readers are matched, -4 after
// timeout_ms, -2 for a null handle. Checks every 10 ms.
std::int32_t trellic_writer_wait_for_matched(const trellic::TrellicWriter* writer, std::int32_t min_matched,
                                             std::uint64_t timeout_ms);
}
