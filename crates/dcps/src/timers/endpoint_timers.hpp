#pragma once

// The deadline, lifespan and liveliness timers of local endpoints, run by the
// tick thread on each slot under the slot's lock, on the periods of the
// slot's QoS (a zero or infinite one is off). Each counts at most once per
// call and resets its reference time, so a miss is counted once per period,
// not once per pass.

#include "trellic/dcps/slots/endpoint_slots.hpp"

namespace trellic_dcps::runtime {

// A writer that wrote and then stayed silent for its deadline period counts a miss.
void check_writer_deadline(UserWriterSlot& slot, RuntimeTime now);
// A reader that received nothing for its deadline period (since its registration at
// first) counts a miss.
void check_reader_deadline(UserReaderSlot& slot, RuntimeTime now);
// Samples older than the lifespan leave the writer's history, oldest first.
void expire_lifespans(UserWriterSlot& slot, RuntimeTime now);
// A reader whose writers sent nothing for its liveliness lease is counted not alive once,
// until a new sample arrives.
void check_reader_lease(UserReaderSlot& slot, RuntimeTime now);
// A writer whose liveliness was not asserted (manual kinds) or that did not
// write (automatic) for its lease counts a loss.
void check_writer_liveliness(UserWriterSlot& slot, RuntimeTime now);

}  // namespace trellic_dcps::runtime
