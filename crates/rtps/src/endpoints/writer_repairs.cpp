#include "endpoints/writer_repairs.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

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

// Adds to allowance what the time since its last refill earns at
// per_period octets per heartbeat period, up to burst.
void refill(repair_allowance::RepairAllowance& allowance, RuntimeTime now, std::chrono::nanoseconds heartbeat_period,
            std::uint64_t per_period, std::int64_t burst) {
  if (!allowance.refilled_at || heartbeat_period <= heartbeat_period.zero()) {
    allowance.octets = burst;
    allowance.refilled_at = now;
    return;
  }
  // A period earns more than the burst: longer times need not be counted.
  const auto elapsed = std::min(runtime_clock::elapsed_since(now, *allowance.refilled_at), heartbeat_period);
  if (now > *allowance.refilled_at) allowance.refilled_at = now;
  const auto earned = static_cast<std::int64_t>(static_cast<std::uint64_t>(elapsed.count()) * per_period /
                                                static_cast<std::uint64_t>(heartbeat_period.count()));
  allowance.octets = std::min(allowance.octets + earned, burst);
}

// One DATA_FRAG datagram with fragment (octets range) of the stored sample sn.
std::expected<void, WireError> send_fragment(const ReaderProxy& proxy, const CacheChange& change,
                                             const datagrams::WriterIdentity& identity, SequenceNumber sn,
                                             FragmentNumber fragment, std::pair<std::size_t, std::size_t> range,
                                             const LocatorList& targets, std::vector<OutboundDatagram>& out) {
  auto datagram = datagrams::build_data_frag_submessage_datagram(
      identity, sn, fragment, static_cast<std::uint16_t>(identity.fragment_size),
      static_cast<std::uint32_t>(change.payload.size()),
      change.payload.span().subspan(range.first, range.second - range.first), proxy.guid.entity_id, targets);
  if (!datagram) return std::unexpected(datagram.error());
  out.push_back(std::move(*datagram));
  return {};
}

// The fragments of sample sn, asked for whole, from where the reader's
// sample repair stands while left lasts; whether its last one went.
std::expected<bool, WireError> repair_fragments_of_sample(ReaderProxy& proxy, const CacheChange& change,
                                                          const datagrams::WriterIdentity& identity, SequenceNumber sn,
                                                          const LocatorList& targets, std::int64_t& left,
                                                          std::vector<OutboundDatagram>& out) {
  FragmentNumber next = 1;
  if (proxy.sample_repair && proxy.sample_repair->first == sn) {
    next = proxy.sample_repair->second;
  } else {
    metrics::counters().retransmits->inc();
  }
  const std::uint64_t fragments = (change.payload.size() + identity.fragment_size - 1) / identity.fragment_size;
  for (; next <= fragments && left > 0; ++next) {
    const auto range = reliable_writer::fragment_range(change.payload.size(), identity.fragment_size, next);
    if (!range) return std::unexpected(range.error());
    if (auto sent = send_fragment(proxy, change, identity, sn, next, *range, targets, out); !sent) {
      return std::unexpected(sent.error());
    }
    left -= static_cast<std::int64_t>(range->second - range->first);
  }
  if (next > fragments) {
    proxy.sample_repair.reset();
    return true;
  }
  proxy.sample_repair = std::pair{sn, next};
  return false;
}

}  // namespace

bool take_count(std::optional<RequestCount>& last, std::optional<RequestCount> count) {
  if (!count) return true;
  if (last && static_cast<std::int32_t>(count->value - last->value) <= 0 &&
      runtime_clock::elapsed_since(count->received_at, last->received_at) < kRepeatQuietTime) {
    return false;
  }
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
  // A sample no longer asked for is not resumed when it is asked for again.
  if (proxy.sample_repair && !proxy.requested_sns.contains(proxy.sample_repair->first)) proxy.sample_repair.reset();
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

std::int64_t open_repairs(WriterRepairBudget& budget, ReaderProxy& proxy, std::size_t reader_index, RuntimeTime now,
                          std::chrono::nanoseconds heartbeat_period, std::chrono::nanoseconds tick_period) {
  const bool new_tick =
      !budget.tick_at || now < *budget.tick_at ||
      (tick_period > tick_period.zero() ? now - *budget.tick_at >= tick_period
                                        : *budget.tick_at != now || reader_index <= budget.last_reader);
  if (new_tick) {
    refill(budget.allowance, now, heartbeat_period, kWriterRepairBytesPerPeriod, kWriterRepairBurstBytes);
    budget.tick_at = now;
    // Everyone from the turn on was served: the next round starts at the first.
    budget.turn = budget.next_turn.value_or(0);
    budget.next_turn.reset();
  }
  budget.last_reader = reader_index;
  // A reader already visited in this tick has had its turn in it.
  const auto& refilled = proxy.repair_allowance.refilled_at;
  const bool first_visit = new_tick || !refilled || *refilled < *budget.tick_at;
  if (first_visit) refill(proxy.repair_allowance, now, heartbeat_period, kRepairBytesPerPeriod, kRepairBurstBytes);
  if (reader_index < budget.turn) return 0;
  if (budget.allowance.octets <= 0) {
    if (first_visit && !budget.next_turn) budget.next_turn = reader_index;
    return 0;
  }
  return std::min(proxy.repair_allowance.octets, budget.allowance.octets);
}

void charge_repairs(WriterRepairBudget& budget, ReaderProxy& proxy, std::int64_t sent) {
  budget.allowance.octets -= sent;
  proxy.repair_allowance.octets -= sent;
}

std::expected<void, WireError> repair_fragments(ReaderProxy& proxy, const HistoryCache& history,
                                                const datagrams::WriterIdentity& identity,
                                                const LocatorList& targets, std::int64_t& left,
                                                std::vector<OutboundDatagram>& out) {
  while (left > 0) {
    const auto request = proxy.next_requested_fragment();
    if (!request) break;
    const auto [sn, fragment] = *request;
    const CacheChange* change = history.get(sn);
    if (change == nullptr) {
      // One GAP answers every fragment asked for of a sample no longer held.
      proxy.requested_fragments.erase(sn);
      auto gap = datagrams::build_gap_datagram(identity, sn, proxy.guid.entity_id, targets);
      if (!gap) return std::unexpected(gap.error());
      left -= cost_of(nullptr);
      out.push_back(std::move(*gap));
      continue;
    }
    // The sample being repaired whole sends this fragment in its turn.
    if (proxy.sample_repair && proxy.sample_repair->first == sn && fragment >= proxy.sample_repair->second) continue;
    const auto range = reliable_writer::fragment_range(change->payload.size(), identity.fragment_size, fragment);
    if (!range) continue;  // a bad request costs only itself
    metrics::counters().retransmits->inc();
    metrics::counters().fragmented_samples->inc();
    if (auto sent = send_fragment(proxy, *change, identity, sn, fragment, *range, targets, out); !sent) return sent;
    left -= static_cast<std::int64_t>(range->second - range->first);
  }
  return {};
}

std::expected<void, WireError> repair_samples(ReaderProxy& proxy, const HistoryCache& history,
                                              const datagrams::WriterIdentity& identity, MessageBuilder& builder,
                                              const LocatorList& targets, std::int64_t& left,
                                              std::vector<OutboundDatagram>& out) {
  if (const auto before_start = std::exchange(proxy.requested_before_start, std::nullopt)) {
    if (auto appended = datagrams::append_gap(identity, builder, before_start->first, before_start->second,
                                              proxy.guid.entity_id, out, targets);
        !appended) {
      return appended;
    }
  }
  while (!proxy.requested_sns.empty() && left > 0) {
    const SequenceNumber sn = *proxy.requested_sns.begin();
    const CacheChange* change = history.get(sn);
    if (change != nullptr && std::min<std::uint64_t>(change->payload.size(), kMaxU32) > identity.fragment_size) {
      // A large sample goes out in fragments of its own, between the packed repairs.
      if (auto datagram = std::exchange(builder, identity.new_builder(targets)).finish()) {
        out.push_back(std::move(*datagram));
      }
      auto finished = repair_fragments_of_sample(proxy, *change, identity, sn, targets, left, out);
      if (!finished) return std::unexpected(finished.error());
      if (!*finished) break;
      proxy.requested_sns.erase(proxy.requested_sns.begin());
      continue;
    }
    proxy.requested_sns.erase(proxy.requested_sns.begin());
    metrics::counters().retransmits->inc();
    left -= cost_of(change);
    auto appended = change == nullptr
                        ? datagrams::append_gap(identity, builder, sn, sn, proxy.guid.entity_id, out, targets)
                        : datagrams::append_data(identity, builder, sn, change->payload, proxy.guid.entity_id, out,
                                                 targets);
    if (!appended) return appended;
  }
  return {};
}

}  // namespace trellic_rtps::writer_repairs
