/*
 * Builds the reliable reader that both SEDP topics use, from one fixed configuration and with no
 * remote writers matched yet.
 */
#include "trellic/discovery/sedp/reader.hpp"

#include "trellic/discovery/sedp/cache.hpp"

namespace trellic_discovery::sedp::reader {

ReliableReader make_sedp_reader(const Guid& guid, VendorId vendor_id) {
  // The reorder byte cap reuses the cache's per-participant byte default as the bound on bytes a
  // remote writer may leave waiting out of order.
  return ReliableReader({
      .guid = guid,
      .writer_proxies = {},
      .heartbeat_response_delay = std::chrono::nanoseconds::zero(),
      .reorder_capacity = 256,
      .assembler_caps = {.max_pending_sns = 64, .max_sample_bytes = 1048576, .max_fragment_size = 0xFFFF},
      .vendor_id = vendor_id,
      .reorder_bytes_max = cache::DiscoveredEndpointsCache::kDefaultBytesPerParticipant,
      .preemptive_acknacks = kSedpPreemptiveAckNacks,
  });
}

}  // namespace trellic_discovery::sedp::reader
