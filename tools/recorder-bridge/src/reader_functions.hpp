#pragma once

// The C-callable reader functions and runtime destruction that the bridge
// alone links. They are declared here until the middleware provides them;
// this header is the bridge's only link to them.

#include <cstdint>

#include "crates/trellic-c/src/handles.hpp"

namespace trellic {
struct TrellicReader;
}  // namespace trellic

extern "C" {

// A reliable reader when reliable is not 0, else best effort; null for a null
// argument, a name that is not UTF-8, or a failed registration.
trellic::TrellicReader* trellic_reader_create(const trellic::TrellicRuntime* runtime, const char* topic_name,
                                              const char* type_name, std::int32_t reliable);

// Never blocks. 0 with a malloc'ed buffer of the next sample's payload (the
// caller frees it), or 0 with null and 0 when nothing waits; -2 for a null
// argument, -5 for a poisoned reader lock.
std::int32_t trellic_reader_take(trellic::TrellicReader* reader, std::uint8_t** data, std::uint64_t* length);

// Release the handle; the last share of a runtime stops its participant.
void trellic_reader_destroy(trellic::TrellicReader* reader);
void trellic_runtime_destroy(trellic::TrellicRuntime* runtime);
}
