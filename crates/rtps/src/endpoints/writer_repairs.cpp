#include "endpoints/writer_repairs.hpp"

#include <algorithm>
#include <limits>
#include <set>

#include "trellic/rtps/endpoints/metrics.hpp"
#include "trellic/rtps/endpoints/reliable_writer.hpp"

namespace trellic_rtps::writer_repairs {

using history_cache::CacheChange;
using wire_types::FragmentNumber;
namespace datagrams = writer_datagrams;

namespace {

constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

// The octets the reader is sent for sn: the stored payload, or a GAP's
// worth (a submessage header and body) for a sample no longer held.
std::int64_t cost_of(const CacheChange* change) {
  return change == nullptr ? 32 : static_cast<std::int64_t>(std::min<std::uint64_t>(change->payload.size(), kMaxU32));
}

}  // namespace

bool take_count(std::optional<std::uint32_t>& last, std::optional<std::uint32_t> count) {
  if (!count) return true;
  if (last && static_cast<std::int32_t>(*count - *last) <= 0) return false;
  last = count;
  return true;
}

void record_sample_requests(ReaderProxy& proxy, const HistoryCache& history, SequenceNumber base,
                            std::span<const SequenceNumber> requested, SequenceNumber last_sn) {
  proxy.requested_sns.clear();
  std::uint64_t taken = 0;
  for (const SequenceNumber sn : requested) {
    if (sn < 1 || sn < base || sn > last_sn) continue;
    if (sn <= proxy.acked_sn) {
      proxy.requested_before_its_start(sn);
      continue;
    }
    const auto cost = static_cast<std::uint64_t>(cost_of(history.get(sn)));
    if (!proxy.requested_sns.empty() && taken + cost > kRepairBytesPerRequest) break;
    taken += cost;
    proxy.requested_sns.insert(sn);
  }
}

void record_fragment_requests(ReaderProxy& proxy, const HistoryCache& history,
                              const submessages::NackFragSubmessage& nackfrag, std::uint32_t fragment_size,
                              SequenceNumber last_sn) {
  const SequenceNumber sn = nackfrag.writer_sn;
  if (sn < 1 || sn > last_sn) return;
  if (sn <= proxy.acked_sn) {
    proxy.requested_before_its_start(sn);
    return;
  }
  const std::uint64_t most = std::max<std::uint64_t>(kFragmentRepairBytes / std::max(fragment_size, 1u), 1);
  std::uint64_t outstanding = 0;
  for (const auto& [other, fragments] : proxy.requested_fragments) outstanding += fragments.size();
  const auto& set = nackfrag.fragment_number_state;
  const CacheChange* change = history.get(sn);
  for (std::uint32_t i = 0; i < set.num_bits && i / 32 < set.bitmap.size() && outstanding < most; ++i) {
    if ((set.bitmap[i / 32] >> (31 - i % 32) & 1) == 0) continue;
    const FragmentNumber fragment = set.bitmap_base + i;  // wraps, like the wire field
    if (change == nullptr) {
      // A sample no longer held is answered by one GAP; one number is enough.
      proxy.requested_fragments.try_emplace(sn, std::set<FragmentNumber>{fragment});
      return;
    }
    // Numbers that name no fragment of the stored sample are skipped one by one.
    if (reliable_writer::fragment_range(change->payload.size(), fragment_size, fragment) &&
        proxy.requested_fragments[sn].insert(fragment).second) {
      ++outstanding;
    }
  }
}

void refill_allowance(ReaderProxy& proxy, RuntimeTime now, std::chrono::nanoseconds heartbeat_period) {
  if (!proxy.repair_allowance_at || heartbeat_period <= heartbeat_period.zero()) {
    proxy.repair_allowance = kRepairBurstBytes;
    proxy.repair_allowance_at = now;
    return;
  }
  // A period earns more than the burst: longer times need not be counted.
  const auto elapsed = std::min(runtime_clock::elapsed_since(now, *proxy.repair_allowance_at), heartbeat_period);
  if (now > *proxy.repair_allowance_at) proxy.repair_allowance_at = now;
  const auto earned = static_cast<std::int64_t>(static_cast<std::uint64_t>(elapsed.count()) * kRepairBytesPerPeriod /
                                                static_cast<std::uint64_t>(heartbeat_period.count()));
  proxy.repair_allowance = std::min(proxy.repair_allowance + earned, kRepairBurstBytes);
}

std::expected<void, WireError> repair_fragments(ReaderProxy& proxy, const HistoryCache& history,
                                                const datagrams::WriterIdentity& identity,
                                                const LocatorList& targets, std::vector<OutboundDatagram>& out) {
  while (proxy.repair_allowance > 0) {
    const auto request = proxy.next_requested_fragment();
    if (!request) break;
    const auto [sn, fragment] = *request;
    const CacheChange* change = history.get(sn);
    if (change == nullptr) {
      // One GAP answers every fragment asked for of a sample no longer held.
      proxy.requested_fragments.erase(sn);
      auto gap = datagrams::build_gap_datagram(identity, sn, proxy.guid.entity_id, targets);
      if (!gap) return std::unexpected(gap.error());
      proxy.repair_allowance -= cost_of(nullptr);
      out.push_back(std::move(*gap));
      continue;
    }
    const auto range = reliable_writer::fragment_range(change->payload.size(), identity.fragment_size, fragment);
    if (!range) continue;  // a bad request costs only itself
    metrics::counters().retransmits->inc();
    metrics::counters().fragmented_samples->inc();
    auto datagram = datagrams::build_data_frag_submessage_datagram(
        identity, sn, fragment, static_cast<std::uint16_t>(identity.fragment_size),
        static_cast<std::uint32_t>(change->payload.size()),
        change->payload.span().subspan(range->first, range->second - range->first), proxy.guid.entity_id, targets);
    if (!datagram) return std::unexpected(datagram.error());
    proxy.repair_allowance -= static_cast<std::int64_t>(range->second - range->first);
    out.push_back(std::move(*datagram));
  }
  return {};
}

std::expected<void, WireError> repair_samples(ReaderProxy& proxy, const HistoryCache& history,
                                              const datagrams::WriterIdentity& identity, MessageBuilder& builder,
                                              const LocatorList& targets, std::vector<OutboundDatagram>& out) {
  if (const auto before_start = std::exchange(proxy.requested_before_start, std::nullopt)) {
    if (auto appended = datagrams::append_gap(identity, builder, before_start->first, before_start->second,
                                              proxy.guid.entity_id, out, targets);
        !appended) {
      return appended;
    }
  }
  while (!proxy.requested_sns.empty() && proxy.repair_allowance > 0) {
    const SequenceNumber sn = *proxy.requested_sns.begin();
    proxy.requested_sns.erase(proxy.requested_sns.begin());
    metrics::counters().retransmits->inc();
    const CacheChange* change = history.get(sn);
    proxy.repair_allowance -= cost_of(change);
    std::expected<void, WireError> appended;
    if (change == nullptr) {
      appended = datagrams::append_gap(identity, builder, sn, sn, proxy.guid.entity_id, out, targets);
    } else if (std::min<std::uint64_t>(change->payload.size(), kMaxU32) > identity.fragment_size) {
      // A large sample goes out in fragments of its own, between the packed repairs.
      if (auto datagram = std::exchange(builder, identity.new_builder(targets)).finish()) {
        out.push_back(std::move(*datagram));
      }
      appended = datagrams::append_sample_datagrams(identity, sn, change->payload, proxy.guid.entity_id, targets, out);
    } else {
      appended = datagrams::append_data(identity, builder, sn, change->payload, proxy.guid.entity_id, out, targets);
    }
    if (!appended) return appended;
  }
  return {};
}

}  // namespace trellic_rtps::writer_repairs
