// Matching of local endpoints against the endpoints that SEDP discovered.
//
// Not built yet: until it is, local writers gain no remote readers, so
// samples stay in their history and wait-for-matched times out. Registration
// and the metatraffic receiver already call these at the points where
// matching happens.

#include "crates/dcps/src/runtime.hpp"

namespace trellic_dcps::runtime {

void DcpsRuntime::match_local_writer_against_cache(const EntityId&) {}

void DcpsRuntime::match_local_reader_against_cache(const EntityId&) {}

}  // namespace trellic_dcps::runtime
