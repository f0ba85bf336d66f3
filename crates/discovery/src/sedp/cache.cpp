#include "crates/discovery/src/sedp/cache.hpp"

#include "crates/foundation/src/checked.hpp"

namespace trellic_discovery::sedp::cache {

DiscoveredEndpointsCache::DiscoveredEndpointsCache(std::size_t max_publications_per_participant,
                                                   std::size_t max_subscriptions_per_participant)
    : publications_(max_publications_per_participant), subscriptions_(max_subscriptions_per_participant) {}

bool DiscoveredEndpointsCache::insert_publication(PublicationBuiltinTopicData data, Timestamp now) {
  const auto [is_new, evicted] = publications_.insert(std::move(data), now);
  count_eviction(evicted);
  return is_new;
}

bool DiscoveredEndpointsCache::insert_subscription(SubscriptionBuiltinTopicData data, Timestamp now) {
  const auto [is_new, evicted] = subscriptions_.insert(std::move(data), now);
  count_eviction(evicted);
  return is_new;
}

void DiscoveredEndpointsCache::count_eviction(bool evicted) {
  if (evicted) evicted_ = trellic_foundation::checked::saturating_add<std::uint64_t>(evicted_, 1);
}

}  // namespace trellic_discovery::sedp::cache
