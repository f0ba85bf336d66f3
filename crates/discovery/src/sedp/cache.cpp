/*
 * Estimates the memory held by discovered publication and subscription data and keeps the
 * discovered endpoints cache, which stores the two kinds separately with limits per participant
 * and in all. Every insert and remove passes the shared byte budgets to the store concerned, and
 * refused inserts are counted.
 */
#include "trellic/discovery/sedp/cache.hpp"

#include <optional>
#include <string>
#include <vector>

#include "trellic/foundation/checked.hpp"

namespace trellic_discovery::sedp::cache {

namespace {

// Only contents are counted, never capacity: a string counts its characters, a vector of strings
// its string objects plus their characters, so {"ab","cde"} gives 2 * sizeof(std::string) + 5.
std::size_t held(const std::string& text) { return text.size(); }

std::size_t held(const std::vector<std::string>& texts) {
  std::size_t size = texts.size() * sizeof(std::string);
  for (const auto& text : texts) size += text.size();
  return size;
}

template <typename T>
std::size_t held(const std::vector<T>& values) {
  // Other vectors count only their elements' size, not anything those elements point to.
  return values.size() * sizeof(T);
}

template <typename T>
std::size_t held(const std::optional<T>& value) {
  // An unset optional counts nothing.
  return value ? held(*value) : 0;
}

// What publications and subscriptions share.
template <typename Data>
std::size_t common_footprint(const Data& data) {
  // sizeof(Data) already covers the inline members, so only what they hold outside the object is
  // added.
  return sizeof(Data) + held(data.topic_name) + held(data.type_name) + held(data.qos.partition) +
         held(data.qos.user_data) + held(data.qos.topic_data) + held(data.qos.group_data) +
         held(data.type_information) + held(data.service_instance_name) + held(data.topic_aliases) +
         held(data.data_representation);
}

}  // namespace

std::size_t footprint(const PublicationBuiltinTopicData& data) { return common_footprint(data); }

std::size_t footprint(const SubscriptionBuiltinTopicData& data) {
  std::size_t size = common_footprint(data);
  // Only subscriptions have a content filter; its strings and parameters are counted when it is
  // set.
  if (const auto& filter = data.content_filter) {
    size += held(filter->content_filtered_topic_name) + held(filter->related_topic_name) +
            held(filter->filter_class_name) + held(filter->filter_expression) + held(filter->expression_parameters);
  }
  return size;
}

DiscoveredEndpointsCache::DiscoveredEndpointsCache(std::size_t max_publications_per_participant,
                                                   std::size_t max_subscriptions_per_participant,
                                                   std::size_t max_bytes_per_participant, InAll in_all)
    : publications_(max_publications_per_participant, in_all.endpoints_per_kind),
      subscriptions_(max_subscriptions_per_participant, in_all.endpoints_per_kind),
      max_bytes_per_participant_(max_bytes_per_participant),
      in_all_(in_all) {}

Inserted DiscoveredEndpointsCache::insert_publication(PublicationBuiltinTopicData data, RuntimeTime now) {
  return count(publications_.insert(std::move(data), now, budgets()));
}

Inserted DiscoveredEndpointsCache::insert_subscription(SubscriptionBuiltinTopicData data, RuntimeTime now) {
  return count(subscriptions_.insert(std::move(data), now, budgets()));
}

bool DiscoveredEndpointsCache::remove_publication(const Guid& endpoint) {
  return publications_.remove(endpoint, budgets());
}

bool DiscoveredEndpointsCache::remove_subscription(const Guid& endpoint) {
  return subscriptions_.remove(endpoint, budgets());
}

void DiscoveredEndpointsCache::remove_participant(const GuidPrefix& prefix) {
  publications_.remove_participant(prefix, budgets());
  subscriptions_.remove_participant(prefix, budgets());
  if (const auto left = bytes_.find(prefix); left != bytes_.end()) {
    // The in-all total is clamped at zero instead of wrapping when the participant's recorded
    // bytes exceed it.
    bytes_in_all_ = bytes_in_all_ > left->second ? bytes_in_all_ - left->second : 0;
    bytes_.erase(left);
  }
}

Inserted DiscoveredEndpointsCache::count(Inserted inserted) {
  using trellic_foundation::checked::saturating_add;
  // The refusal counter saturates at the largest 64-bit value instead of wrapping to zero.
  if (inserted.refused) refused_ = saturating_add<std::uint64_t>(refused_, 1);
  return inserted;
}

}  // namespace trellic_discovery::sedp::cache
