#include "trellic/rtps/endpoints/reliable_writer.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "trellic/foundation/checked.hpp"
#include "trellic/foundation/fatal.hpp"
#include "endpoints/writer_flow_window.hpp"
#include "endpoints/writer_repairs.hpp"
#include "trellic/rtps/endpoints/metrics.hpp"

namespace trellic_rtps::reliable_writer {

namespace checked = trellic_foundation::checked;
using history_cache::CacheChange;
using history_cache::ChangeKind;
using submessages::HeartbeatSubmessage;
using submessages::NackFragSubmessage;
using reader_groups::ReaderGroup;
namespace datagrams = writer_datagrams;
using writer_flow_window::FlowWindow;

namespace {

constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kMaxU16 = std::numeric_limits<std::uint16_t>::max();
// A HEARTBEAT with its submessage header: the room a held datagram keeps free.
constexpr std::uint64_t kHeartbeatSize = 32;
// RTPS header, DATA_FRAG submessage header and fixed body, and a heartbeat:
// what a datagram holds besides one fragment.
constexpr std::uint64_t kFragmentOverhead = 20 + 4 + 32 + kHeartbeatSize;
// Heartbeats to a reader that does not answer: after the silent-reader bound's
// worth of periods unanswered (see unanswered_before_backoff), the interval
// doubles with each one, up to 2^kMaxBackoffShift periods. A live reader
// whose answers were lost a few times in a row gets a heartbeat each period
// for as long as the writer waits for it before it counts as silent, rather
// than backing off into that bound.
constexpr std::uint32_t kMaxBackoffShift = 6;  // 64 periods

// The silent-reader bound in heartbeat periods, at least 1.
std::uint32_t unanswered_before_backoff(std::chrono::nanoseconds silent_bound, std::chrono::nanoseconds period) {
  if (period <= period.zero()) return 1;
  const auto periods = silent_bound / period;
  return static_cast<std::uint32_t>(std::clamp<decltype(periods)>(periods, 1, std::numeric_limits<std::uint32_t>::max() - kMaxBackoffShift));
}
// Writes closer together than this are a stream: from the third such write
// in a row, a sample sent at once asks at once, so that the ones behind it
// share datagrams. Replies to a request come at least a round trip apart, and
// a paced writer that catches up with two writes asks nothing.
constexpr std::chrono::microseconds kBackToBackWrites{10};
// The longest a group's held datagram waits for members that do not answer:
// the next tick after this sends it.
constexpr std::chrono::microseconds kGroupHoldBound{1000};

// Where a reader gets what is meant for it alone.
const std::vector<wire_types::Locator>& own_locators(const ReaderProxy& proxy) {
  return proxy.unicast_locators.empty() ? proxy.multicast_locators : proxy.unicast_locators;
}

// A reader that negotiated XCDR1 gets encapsulation 00 01 instead of 00 07 on
// first transmission; the history keeps the sample as written. Samples
// framed with any other header are sent as they are.
bool wants_xcdr1_header(const ReaderProxy& proxy, const SharedBytes& stored) {
  return proxy.representation == reader_proxy::kRepresentationXcdr1 && stored.size() >= 4 &&
         stored.span()[0] == 0x00 && stored.span()[1] == 0x07;
}

// The payload a sample sent on its own carries to proxy.
SharedBytes payload_for(const ReaderProxy& proxy, const SharedBytes& stored) {
  if (!wants_xcdr1_header(proxy, stored)) return stored;
  return SharedBytes::filled(stored.size(), [&](std::span<std::uint8_t> copy) {
    std::memcpy(copy.data(), stored.data(), stored.size());
    copy[1] = 0x01;
  });
}

}  // namespace

std::expected<std::pair<std::size_t, std::size_t>, WireError> fragment_range(std::size_t payload_length,
                                                                             std::uint32_t fragment_size,
                                                                             FragmentNumber fragment) {
  if (fragment == 0) return std::unexpected(WireError::malformed("fragment number must be >= 1"));
  const std::uint64_t start = std::uint64_t{fragment - 1} * fragment_size;
  if (start >= payload_length) return std::unexpected(WireError::malformed("fragment number beyond sample"));
  if (payload_length > kMaxU32) return std::unexpected(WireError::malformed("sample size exceeds u32::MAX"));
  if (fragment_size > std::numeric_limits<std::uint16_t>::max()) {
    return std::unexpected(WireError::malformed("fragment_size exceeds u16::MAX"));
  }
  return std::pair<std::size_t, std::size_t>{start, std::min<std::uint64_t>(start + fragment_size, payload_length)};
}

ReliableWriter::ReliableWriter(ReliableWriterConfig config)
    : history_(config.history_kind, config.max_samples),
      reader_proxies_(std::move(config.reader_proxies)),
      heartbeat_period_(config.heartbeat_period),
      tick_period_(config.tick_period),
      identity_{config.guid, config.vendor_id, config.mtu, datagrams::aligned_fragment_size(config.fragment_size)},
      window_bytes_(config.window_bytes),
      silent_reader_bound_(config.silent_reader_bound),
      unanswered_before_backoff_(unanswered_before_backoff(config.silent_reader_bound, config.heartbeat_period)),
      silent_reader_retention_bytes_(config.silent_reader_retention_bytes),
      silent_reader_share_(std::move(config.silent_reader_budget)),
      repairs_ask_for_answer_(config.repairs_ask_for_answer),
      route_datagram_size_(std::move(config.route_datagram_size)) {
  if (config.fragment_size == 0) trellic_foundation::fatal("fragment_size must be > 0");
  if (config.mtu < wire_types::kRtpsHeaderSize) trellic_foundation::fatal("mtu must accommodate RTPS header");
  for (auto& proxy : reader_proxies_) take_in(proxy);
}

void ReliableWriter::take_in(ReaderProxy& proxy) const {
  size_datagrams_for(proxy);
  proxy.announced_sources.announce(proxy.unicast_locators);
}

void ReliableWriter::size_datagrams_for(ReaderProxy& proxy) const {
  if (!route_datagram_size_) return;
  proxy.max_datagram = route_datagram_size_(own_locators(proxy));
}

writer_datagrams::WriterIdentity ReliableWriter::identity_for(const ReaderProxy& proxy) const {
  // Only a route that carries more than the configured mtu changes anything.
  if (proxy.max_datagram <= identity_.mtu || proxy.max_datagram <= kFragmentOverhead) return identity_;
  writer_datagrams::WriterIdentity identity = identity_;
  identity.mtu = proxy.max_datagram;
  identity.fragment_size = datagrams::aligned_fragment_size(
      std::min(std::max<std::uint64_t>(proxy.max_datagram - kFragmentOverhead, identity_.fragment_size), kMaxU16));
  return identity;
}

void ReliableWriter::add_reader_proxy(ReaderProxy proxy) {
  last_heartbeat_.reset();
  groups_stale_ = true;
  take_in(proxy);
  if (ReaderProxy* existing = find_reader(proxy.guid)) {
    *existing = std::move(proxy);
    return;
  }
  const auto lost = std::find_if(lost_readers_.begin(), lost_readers_.end(),
                                 [&](const LostReader& reader) { return reader.guid == proxy.guid; });
  if (lost != lost_readers_.end()) {
    proxy.acked_when_lost = lost->acked_sn;
    samples_given_up_for_returned_ += lost->given_up;
    lost_readers_.erase(lost);
  }
  reader_proxies_.push_back(std::move(proxy));
}

bool ReliableWriter::refresh_reader_proxy(const Guid& reader, std::vector<wire_types::Locator> unicast_locators,
                                          const announced_sources::AnnouncedSources& sources,
                                          std::int16_t representation,
                                          std::vector<wire_types::Locator> multicast_locators) {
  ReaderProxy* proxy = find_reader(reader);
  if (proxy == nullptr) return false;
  proxy->announced_sources = sources;
  proxy->announced_sources.announce(unicast_locators);
  if (proxy->unicast_locators != unicast_locators || proxy->multicast_locators != multicast_locators ||
      proxy->representation != representation) {
    groups_stale_ = true;
  }
  proxy->unicast_locators = std::move(unicast_locators);
  proxy->multicast_locators = std::move(multicast_locators);
  proxy->representation = representation;
  // A reader keeps the fragment size it has seen; a held datagram keeps its targets.
  if (proxy->max_datagram == 0) size_datagrams_for(*proxy);
  return true;
}

ReaderProxy* ReliableWriter::find_reader(const Guid& guid) {
  for (auto& proxy : reader_proxies_) {
    if (proxy.guid == guid) return &proxy;
  }
  return nullptr;
}

LocatorList ReliableWriter::targets_for(std::size_t proxy_index) {
  if (proxy_index >= reader_proxies_.size()) trellic_foundation::fatal("reader proxy index out of range");
  ReaderProxy& proxy = reader_proxies_[proxy_index];
  const auto& locators = own_locators(proxy);
  // Built once and shared by every datagram until the locators change.
  if (!proxy.targets || *proxy.targets != locators) {
    proxy.targets = std::make_shared<const std::vector<wire_types::Locator>>(locators);
  }
  return proxy.targets;
}

std::expected<Datagrams, WireError> ReliableWriter::write(std::span<const std::uint8_t> payload) {
  Datagrams out;
  if (auto written = write_sample(SharedBytes::copy_of(payload), out); !written) {
    return std::unexpected(written.error());
  }
  return out;
}

std::expected<void, WireError> ReliableWriter::write_sample(SharedBytes stored, Datagrams& out, RuntimeTime now) {
  const auto next = checked::add<SequenceNumber>(last_sn_, 1);
  if (!next) return std::unexpected(WireError::malformed("sequence number overflow"));
  const SequenceNumber sn = *next;
  const auto window = flow_window();
  const SequenceNumber evictable =
      window.on() ? window.retention_floor(reader_proxies_) : std::numeric_limits<SequenceNumber>::max();
  // A sample the history refuses takes no number: readers would wait for it.
  if (!history_.insert(CacheChange{stored, sn, ChangeKind::Alive, std::nullopt}, evictable)) {
    return std::unexpected(WireError::malformed("history cache full or duplicate"));
  }
  last_sn_ = sn;
  if (auto regrouped = regroup_if_stale(out); !regrouped) return regrouped;
  last_datagram_of_.assign(reader_proxies_.size(), std::nullopt);
  held_.assign(reader_proxies_.size(), false);
  shared_.assign(reader_proxies_.size(), false);
  group_datagram_.assign(groups_.size(), std::nullopt);
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    if (auto sent = send_to_group(g, sn, stored, out, now); !sent) return sent;
  }
  for (std::size_t i = 0; i < reader_proxies_.size(); ++i) {
    if (shared_[i]) continue;
    ReaderProxy& proxy = reader_proxies_[i];
    // A reader more than one behind keeps its distance and catches up through
    // heartbeats and repairs.
    if (proxy.highest_sent_sn >= sn) continue;
    if (++proxy.highest_sent_sn != sn) continue;
    const auto identity = identity_for(proxy);
    if (window_bytes_ != 0) {
      // With no acknowledgement due, a sample leaves at once (a lone write and
      // a round trip lose nothing); while one is due, it waits to share a
      // datagram, which that acknowledgement or the tick sends. Fragmented
      // samples leave at once, after what is held.
      const bool alone = !FlowWindow::paces(proxy) || (!proxy.pending && !proxy.acknowledgement_due);
      const bool fragmented = std::min<std::uint64_t>(stored.size(), kMaxU32) > identity.fragment_size;
      if (!alone && !fragmented) {
        if (auto held = hold(i, sn, stored, out); !held) return std::unexpected(held.error());
        held_[i] = true;
        continue;
      }
      if (auto flushed = flush_held(proxy, out); !flushed) return std::unexpected(flushed.error());
    }
    const std::size_t before = out.size();
    if (auto sample = datagrams::append_sample_datagrams(identity, sn, payload_for(proxy, stored),
                                                         proxy.guid.entity_id, targets_for(i), out);
        !sample) {
      return std::unexpected(sample.error());
    }
    if (out.size() != before) last_datagram_of_[i] = out.size() - 1;
  }
  return {};
}

std::expected<Datagrams, WireError> ReliableWriter::write_with_heartbeat(std::span<const std::uint8_t> payload,
                                                                        RuntimeTime now) {
  return write_with_heartbeat(SharedBytes::copy_of(payload), now);
}

std::expected<Datagrams, WireError> ReliableWriter::write_with_heartbeat(SharedBytes payload, RuntimeTime now) {
  Datagrams out;
  if (auto written = write_with_heartbeat(std::move(payload), now, out); !written) {
    return std::unexpected(written.error());
  }
  return out;
}

std::expected<void, WireError> ReliableWriter::write_with_heartbeat(SharedBytes payload, RuntimeTime now,
                                                                   Datagrams& out) {
  const bool follows_closely =
      last_heartbeat_ && now >= *last_heartbeat_ && now - *last_heartbeat_ < kBackToBackWrites;
  const bool back_to_back = follows_closely && std::exchange(followed_closely_, true);
  if (!follows_closely) followed_closely_ = false;
  if (auto given_up = give_up_on_silent_readers(out); !given_up) return given_up;
  // Fragmented for some reader, perhaps (a reader on a wider route may take it whole).
  const bool large = payload.size() > identity_.fragment_size;
  if (auto written = write_sample(std::move(payload), out, now); !written) return written;
  if (large && !reader_proxies_.empty()) fragments_unsent_ = true;
  if (const auto first = history_.min_sn()) {
    const SequenceNumber last = history_.max_sn().value_or(0);
    // Riding in the sample's own datagram, the heartbeat costs the readers
    // no receive of their own.
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      const auto carrier = group_datagram_[g];
      if (!carrier) continue;
      ReaderGroup& group = groups_[g];
      const bool answer_wanted =
          back_to_back || std::any_of(group.members.begin(), group.members.end(), [&](std::size_t i) {
            return shared_[i] && flow_window().wants_answer_after_write(reader_proxies_[i]);
          });
      if (auto appended = heartbeat_after(out, *carrier, identity_for(reader_proxies_[group.members.front()]).mtu,
                                          [&](MessageBuilder& builder, Datagrams& spilled) {
                                            return append_group_heartbeat(builder, group, *first, last,
                                                                          answer_wanted, spilled);
                                          });
          !appended) {
        return appended;
      }
    }
    for (std::size_t i = 0; i < reader_proxies_.size(); ++i) {
      // A held sample is announced when its datagram leaves; a shared one by
      // its group's heartbeat.
      if (held_[i] || shared_[i]) continue;
      ReaderProxy& proxy = reader_proxies_[i];
      if (const auto carrier = last_datagram_of_[i]) {
        const bool answer_wanted = back_to_back || flow_window().wants_answer_after_write(proxy);
        if (auto appended = heartbeat_after(out, *carrier, identity_for(proxy).mtu,
                                            [&](MessageBuilder& builder, Datagrams& spilled) {
                                              const LocatorList targets = builder.targets();
                                              return append_heartbeat(builder, proxy, *first, spilled, targets,
                                                                      std::nullopt, answer_wanted);
                                            });
            !appended) {
          return appended;
        }
        continue;
      }
      const LocatorList targets = targets_for(i);
      MessageBuilder builder = identity_.new_builder(targets);
      if (auto appended = append_heartbeat(builder, proxy, *first, out, targets); !appended) {
        return std::unexpected(appended.error());
      }
      if (auto datagram = std::move(builder).finish()) out.push_back(std::move(*datagram));
    }
  }
  last_heartbeat_ = now;
  return {};
}

template <typename Append>
std::expected<void, WireError> ReliableWriter::heartbeat_after(Datagrams& out, std::size_t carrier,
                                                               std::uint64_t mtu, Append append) {
  OutboundDatagram& datagram = out[carrier];
  MessageBuilder builder = MessageBuilder::resume(std::move(datagram), mtu);
  Datagrams spilled;
  if (auto appended = append(builder, spilled); !appended) return appended;
  // A heartbeat that did not fit leaves the sample's datagram whole in spilled.
  if (spilled.empty()) {
    datagram = *std::move(builder).finish();
  } else {
    datagram = std::move(spilled.front());
    if (auto own = std::move(builder).finish()) out.push_back(std::move(*own));
  }
  return {};
}

template <typename Held, typename Flush>
std::expected<bool, WireError> ReliableWriter::add_to_held(Held& held, const writer_datagrams::WriterIdentity& identity,
                                                           const LocatorList& targets, SequenceNumber sn,
                                                           const SharedBytes& stored, wire_types::EntityId reader_id,
                                                           bool as_xcdr1, RuntimeTime now, Flush flush) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!held.pending) {
      held.pending = identity.new_builder(targets);
      // A group's held datagram waits a bounded time from its first sample.
      if constexpr (requires { held.pending_since; }) held.pending_since = now;
    }
    auto appended = datagrams::append_data_leaving(identity, *held.pending, sn, stored, reader_id, kHeartbeatSize,
                                                   as_xcdr1);
    if (!appended) return std::unexpected(appended.error());
    if (*appended) {
      held.pending_last_sn = sn;
      return true;
    }
    // Full: it leaves now and the sample starts the next one.
    if (auto flushed = flush(); !flushed) return std::unexpected(flushed.error());
  }
  return false;
}

std::expected<void, WireError> ReliableWriter::append_heartbeat(MessageBuilder& builder, ReaderProxy& proxy,
                                                                SequenceNumber first, Datagrams& out,
                                                                const LocatorList& targets,
                                                                std::optional<SequenceNumber> last,
                                                                bool answer_wanted) {
  if (answer_wanted) proxy.acknowledgement_due = true;
  proxy.heartbeat_seen = true;
  return append_heartbeat_submessage(builder, proxy.guid.entity_id, first,
                                     last ? *last : history_.max_sn().value_or(0), answer_wanted, out, targets);
}

std::expected<void, WireError> ReliableWriter::append_heartbeat_submessage(MessageBuilder& builder,
                                                                           wire_types::EntityId reader_id,
                                                                           SequenceNumber first, SequenceNumber last,
                                                                           bool answer_wanted, Datagrams& out,
                                                                           const LocatorList& targets) {
  metrics::counters().heartbeats_sent->inc();
  ++heartbeat_count_;
  const HeartbeatSubmessage heartbeat{
      .reader_id = reader_id,
      .writer_id = identity_.guid.entity_id,
      .first_sn = first,
      .last_sn = last,
      .count = heartbeat_count_,
      .final_flag = !answer_wanted,
  };
  // No group info: the fixed part is the whole body.
  return message_builder::append_submessage(builder, submessages::kIdHeartbeat, heartbeat.flags(true),
                                            heartbeat.fixed_body(true), out, targets, "HEARTBEAT");
}

std::expected<Datagrams, WireError> ReliableWriter::tick(RuntimeTime now) {
  // A periodic heartbeat waits while a fragmented sample's datagrams are
  // still with the owner: announced before its fragments are out, it makes
  // a reader settle the sample while they are still coming (and one that
  // then loses a fragment to a full socket buffer never asks for it).
  const bool heartbeats_due =
      history_.len() != 0 && !fragments_unsent_ &&
      (!last_heartbeat_ || runtime_clock::elapsed_since(now, *last_heartbeat_) >= heartbeat_period_);
  bool heartbeat_sent = false;
  Datagrams out;
  if (auto regrouped = regroup_if_stale(out); !regrouped) return std::unexpected(regrouped.error());
  if (const auto window = flow_window(); window.on()) window.observe_progress(reader_proxies_, now);
  if (auto given_up = give_up_on_silent_readers(out); !given_up) return std::unexpected(given_up.error());
  // A group's held datagram leaves once every member asked has answered, or
  // when members are slow to.
  for (ReaderGroup& group : groups_) {
    if (!group.pending) continue;
    if (!group.awaiting.empty() && runtime_clock::elapsed_since(now, group.pending_since) < kGroupHoldBound) continue;
    group.awaiting.clear();
    if (auto flushed = flush_group(group, out); !flushed) return std::unexpected(flushed.error());
  }
  for (std::size_t i = 0; i < reader_proxies_.size(); ++i) {
    auto announced = tick_reader(i, now, heartbeats_due, out);
    if (!announced) return std::unexpected(announced.error());
    heartbeat_sent = heartbeat_sent || *announced;
  }
  if (heartbeat_sent) last_heartbeat_ = now;
  return out;
}

std::expected<bool, WireError> ReliableWriter::tick_reader(std::size_t i, RuntimeTime now, bool heartbeats_due,
                                                           Datagrams& out) {
  ReaderProxy& proxy = reader_proxies_[i];
  const bool heartbeat_due = heartbeats_due && heartbeat_owed(proxy);
  const bool requests = !proxy.requested_fragments.empty() || !proxy.requested_sns.empty() ||
                        proxy.requested_before_start.has_value();
  // Whether a heartbeat of the schedule (not one that answers or announces
  // what was just sent) went out asking for an answer: the reader leaves one
  // more unanswered until it answers.
  bool scheduled_heartbeat = false;
  // A reader that has had no heartbeat yet learns where the writer stands
  // while the history is empty (first last_sn + 1, last last_sn): a
  // volatile reader of a standard peer otherwise takes the first heartbeat
  // that comes after a sample as the point to start from and skips the
  // sample, which happens when that sample is fragmented. A reliable
  // reader gets it again each period, backing off, asked to answer, until
  // it shows it knows the writer: the introduction or the answer may be
  // lost, the answer may have come before this writer matched the reader,
  // or the reader's first acknowledgement came of its own accord before
  // the introduction reached it. Matching waits for that answer.
  const bool unanswered = proxy.reliable && !proxy.knows_writer;
  const bool introduce =
      history_.len() == 0 && (!proxy.heartbeat_seen || (unanswered && introduction_due(proxy, now)));
  if (introduce) {
    const LocatorList targets = targets_for(i);
    MessageBuilder builder = identity_for(proxy).new_builder(targets);
    if (auto appended = append_heartbeat(builder, proxy, checked::saturating_add<SequenceNumber>(last_sn_, 1), out,
                                         targets, last_sn_, !proxy.knows_writer);
        !appended) {
      return std::unexpected(appended.error());
    }
    if (auto datagram = std::move(builder).finish()) out.push_back(std::move(*datagram));
    scheduled_heartbeat = unanswered;
  }
  bool announced = false;
  if (heartbeat_due || requests || proxy.pending) {
    auto sent = repair_and_announce(i, now, heartbeat_due, requests, out);
    if (!sent) return std::unexpected(sent.error());
    announced = sent->announced;
    scheduled_heartbeat = scheduled_heartbeat || sent->scheduled_heartbeat;
  }
  if (scheduled_heartbeat) {
    trellic_foundation::checked::saturating_increment(proxy.unanswered_heartbeats);
    proxy.last_heartbeat_at = now;
  }
  return announced;
}

std::expected<ReliableWriter::ReaderTurn, WireError> ReliableWriter::repair_and_announce(std::size_t i,
                                                                                         RuntimeTime now,
                                                                                         bool heartbeat_due,
                                                                                         bool requests,
                                                                                         Datagrams& out) {
  ReaderProxy& proxy = reader_proxies_[i];
  ReaderTurn turn;
  const LocatorList targets = targets_for(i);
  MessageBuilder builder = identity_for(proxy).new_builder(targets);
  const std::size_t before_repairs = out.size();
  if (requests) {
    const auto identity = identity_for(proxy);
    const std::int64_t granted =
        writer_repairs::open_repairs(repair_budget_, proxy, i, now, heartbeat_period_, tick_period_);
    std::int64_t left = granted;
    auto repaired = writer_repairs::repair_fragments(proxy, history_, identity, targets, left, out);
    if (repaired) repaired = writer_repairs::repair_samples(proxy, history_, identity, builder, targets, left, out);
    writer_repairs::charge_repairs(repair_budget_, proxy, granted - left);
    if (!repaired) return std::unexpected(repaired.error());
  }
  const bool repaired = out.size() != before_repairs || builder.submessages() != 0;
  // Held samples leave after the repairs, with the heartbeat that announces
  // them: the reader answers it having seen both.
  if (proxy.pending) {
    if (auto datagram = std::exchange(builder, identity_for(proxy).new_builder(targets)).finish()) {
      out.push_back(std::move(*datagram));
    }
    auto flushed = flush_held(proxy, out);
    if (!flushed) return std::unexpected(flushed.error());
    turn.announced = *flushed;
  }
  // With flow control, repairs ask for an answer at once: the writer may be
  // waiting for them to be acknowledged.
  const bool ask_after_repairs = (window_bytes_ != 0 || repairs_ask_for_answer_) && repaired && !turn.announced;
  if (ask_after_repairs || (heartbeat_due && !turn.announced && !heartbeat_backed_off(proxy, now))) {
    if (auto appended = append_heartbeat(builder, proxy, first_unacknowledged(proxy), out, targets); !appended) {
      return std::unexpected(appended.error());
    }
    turn.scheduled_heartbeat = heartbeat_due;
    turn.announced = true;
  }
  if (auto datagram = std::move(builder).finish()) out.push_back(std::move(*datagram));
  return turn;
}

bool ReliableWriter::handle_acknack(const Sender& sender, const EntityId& reader_id, SequenceNumber base,
                                    std::span<const SequenceNumber> requested,
                                    std::optional<reader_proxy::RequestCount> count) {
  metrics::counters().acknacks_received->inc();
  ReaderProxy* proxy = find_reader({sender.prefix, reader_id});
  if (proxy == nullptr || !proxy->announced_sources.admits(sender.address)) return false;
  if (!writer_repairs::take_count(proxy->last_acknack, count)) return true;
  proxy->unanswered_heartbeats = 0;
  // The first acknowledgement shows the reader has matched the writer. An
  // introduction sent before it did (a peer's discovery may lag its data
  // path) was dropped unseen, so a reader acknowledging before any sample
  // is introduced again (see tick), and an acknowledgement after that
  // introduction, or of a sample, shows it knows where the writer stands.
  const SequenceNumber acknowledged_up_to = std::min(base, checked::saturating_add<SequenceNumber>(last_sn_, 1));
  if ((proxy->acknowledged_ever && proxy->heartbeat_seen) || acknowledged_up_to > 1) proxy->knows_writer = true;
  if (!proxy->acknowledged_ever) proxy->heartbeat_seen = false;
  proxy->acknowledged_ever = true;
  proxy->acknowledgement_due = false;
  if (!groups_stale_) {
    const auto index = static_cast<std::size_t>(proxy - reader_proxies_.data());
    if (const auto g = group_of_[index]) std::erase(groups_[*g].awaiting, index);
  }
  const SequenceNumber acked_before = proxy->acked_sn;
  // Nothing beyond the last written sample can be acknowledged or repaired:
  // a GAP for it would make the reader skip a sample still to come.
  proxy->acked_changes_set(acknowledged_up_to);
  if (proxy->given_up_unconfirmed && acknowledged_up_to > *proxy->given_up_unconfirmed) {
    proxy->given_up_unconfirmed.reset();
  }
  // Progress makes a silent reader count again.
  if (proxy->acked_sn > acked_before) proxy->silent = false;
  writer_repairs::record_sample_requests(*proxy, history_, base, requested, last_sn_);
  proxy->repairing = !proxy->requested_sns.empty();
  return true;
}

bool ReliableWriter::handle_nackfrag(const Sender& sender, const NackFragSubmessage& nackfrag, RuntimeTime now) {
  if (nackfrag.writer_id != identity_.guid.entity_id) return false;
  ReaderProxy* proxy = find_reader({sender.prefix, nackfrag.reader_id});
  if (proxy == nullptr || !proxy->announced_sources.admits(sender.address)) return false;
  if (!writer_repairs::take_count(proxy->last_nackfrag, reader_proxy::RequestCount{nackfrag.count, now})) {
    return true;
  }
  proxy->unanswered_heartbeats = 0;
  writer_repairs::record_fragment_requests(*proxy, history_, nackfrag, identity_for(*proxy).fragment_size, last_sn_);
  return true;
}

bool ReliableWriter::has_reader_proxy(const Guid& reader) const {
  return std::any_of(reader_proxies_.begin(), reader_proxies_.end(),
                     [&](const ReaderProxy& proxy) { return proxy.guid == reader; });
}

bool ReliableWriter::remove_reader_proxy(const Guid& reader, reader_proxy::ReaderRemoval removal) {
  ReaderProxy* proxy = find_reader(reader);
  if (proxy == nullptr) return false;
  if (removal == reader_proxy::ReaderRemoval::lost && proxy->reliable) {
    const SequenceNumber acked = proxy->acked_sn;
    const std::uint64_t given_up_before = samples_given_up_;
    if (flow_window().on()) give_up_unacknowledged(*proxy, last_sn_);
    std::erase_if(lost_readers_, [&](const LostReader& known) { return known.guid == reader; });
    if (lost_readers_.size() == kMaxLostReaders) lost_readers_.erase(lost_readers_.begin());
    lost_readers_.push_back({reader, acked, samples_given_up_ - given_up_before});
  }
  std::erase_if(reader_proxies_, [&](const ReaderProxy& kept) { return kept.guid == reader; });
  groups_stale_ = true;
  return true;
}

std::expected<void, WireError> ReliableWriter::regroup_if_stale(Datagrams& out) {
  if (!groups_stale_) return {};
  // The members' indices may be gone; what the groups held still goes out.
  for (ReaderGroup& group : groups_) {
    if (auto flushed = flush_group(group, out, false); !flushed) return std::unexpected(flushed.error());
  }
  groups_ = reader_groups::group_readers(reader_proxies_, identity_.mtu, route_datagram_size_);
  group_of_.assign(reader_proxies_.size(), std::nullopt);
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    for (const std::size_t i : groups_[g].members) group_of_[i] = g;
  }
  groups_stale_ = false;
  return {};
}

std::expected<void, WireError> ReliableWriter::send_to_group(std::size_t g, SequenceNumber sn,
                                                             const SharedBytes& stored, Datagrams& out,
                                                             RuntimeTime now) {
  ReaderGroup& group = groups_[g];
  // Only members in step take the shared sample; one behind keeps its
  // distance as when it is sent to alone.
  std::size_t in_step = 0;
  for (const std::size_t i : group.members) in_step += reader_proxies_[i].highest_sent_sn + 1 == sn ? 1 : 0;
  if (in_step < 2) return {};
  bool any_acknowledged = false;
  for (const std::size_t i : group.members) {
    ReaderProxy& proxy = reader_proxies_[i];
    if (proxy.highest_sent_sn + 1 != sn) continue;
    proxy.highest_sent_sn = sn;
    shared_[i] = true;
    any_acknowledged = any_acknowledged || FlowWindow::paces(proxy);
    // Samples held for it alone go first.
    if (auto flushed = flush_held(proxy, out); !flushed) return std::unexpected(flushed.error());
  }
  const ReaderProxy& first = reader_proxies_[group.members.front()];
  const auto identity = identity_for(first);
  if (window_bytes_ != 0) {
    // As for one reader (see write_sample): held while the group owes an
    // acknowledgement, fragmented samples at once.
    const bool alone = !any_acknowledged || (!group.pending && group.awaiting.empty());
    const bool fragmented = std::min<std::uint64_t>(stored.size(), kMaxU32) > identity.fragment_size;
    if (!alone && !fragmented) {
      auto held = add_to_held(group, identity, group.targets, sn, stored, wire_types::kEntityIdUnknown,
                              wants_xcdr1_header(first, stored), now, [&] { return flush_group(group, out); });
      if (!held) return std::unexpected(held.error());
      if (*held) return {};
    } else if (auto flushed = flush_group(group, out); !flushed) {
      return std::unexpected(flushed.error());
    }
  }
  const std::size_t before = out.size();
  if (auto sample = datagrams::append_sample_datagrams(identity, sn, payload_for(first, stored),
                                                       wire_types::kEntityIdUnknown, group.targets, out);
      !sample) {
    return std::unexpected(sample.error());
  }
  if (out.size() != before) group_datagram_[g] = out.size() - 1;
  return {};
}

std::expected<bool, WireError> ReliableWriter::flush_group(ReaderGroup& group, Datagrams& out, bool members_valid) {
  if (!group.pending) return false;
  MessageBuilder builder = std::move(*group.pending);
  group.pending.reset();
  if (builder.submessages() == 0) return false;
  const SequenceNumber first = history_.min_sn().value_or(group.pending_last_sn);
  if (auto appended =
          append_group_heartbeat(builder, group, first, group.pending_last_sn, true, out, members_valid);
      !appended) {
    return std::unexpected(appended.error());
  }
  if (auto datagram = std::move(builder).finish()) out.push_back(std::move(*datagram));
  return true;
}

std::expected<void, WireError> ReliableWriter::append_group_heartbeat(MessageBuilder& builder, ReaderGroup& group,
                                                                      SequenceNumber first, SequenceNumber last,
                                                                      bool answer_wanted, Datagrams& out,
                                                                      bool members_valid) {
  if (members_valid) {
    for (const std::size_t i : group.members) {
      ReaderProxy& proxy = reader_proxies_[i];
      proxy.heartbeat_seen = true;
      if (!answer_wanted) continue;
      proxy.acknowledgement_due = true;
      // Readers that never answer (best effort) or stopped answering hold nothing.
      if (FlowWindow::paces(proxy) && !proxy.silent &&
          std::find(group.awaiting.begin(), group.awaiting.end(), i) == group.awaiting.end()) {
        group.awaiting.push_back(i);
      }
    }
  }
  const LocatorList targets = group.targets;
  return append_heartbeat_submessage(builder, wire_types::kEntityIdUnknown, first, last, answer_wanted, out, targets);
}

std::expected<Datagrams, WireError> ReliableWriter::flush_held_samples() {
  Datagrams out;
  if (auto regrouped = regroup_if_stale(out); !regrouped) return std::unexpected(regrouped.error());
  for (ReaderGroup& group : groups_) {
    if (auto flushed = flush_group(group, out); !flushed) return std::unexpected(flushed.error());
  }
  for (auto& proxy : reader_proxies_) {
    if (auto flushed = flush_held(proxy, out); !flushed) return std::unexpected(flushed.error());
  }
  return out;
}

SequenceNumber ReliableWriter::first_unacknowledged(const ReaderProxy& proxy) const {
  const SequenceNumber next = checked::saturating_add<SequenceNumber>(proxy.acked_sn, 1);
  return std::max(next, history_.min_sn().value_or(next));
}

std::expected<void, WireError> ReliableWriter::hold(std::size_t i, SequenceNumber sn, const SharedBytes& stored,
                                                    Datagrams& out) {
  ReaderProxy& proxy = reader_proxies_[i];
  const auto identity = identity_for(proxy);
  auto held = add_to_held(proxy, identity, targets_for(i), sn, stored, proxy.guid.entity_id,
                          wants_xcdr1_header(proxy, stored), RuntimeTime{}, [&] { return flush_held(proxy, out); });
  if (!held) return std::unexpected(held.error());
  if (*held) return {};
  // Fits no datagram with a heartbeat beside it: it leaves on its own.
  return datagrams::append_sample_datagrams(identity, sn, payload_for(proxy, stored), proxy.guid.entity_id,
                                            targets_for(i), out);
}

std::expected<bool, WireError> ReliableWriter::flush_held(ReaderProxy& proxy, Datagrams& out) {
  if (!proxy.pending) return false;
  MessageBuilder builder = std::move(*proxy.pending);
  proxy.pending.reset();
  if (builder.submessages() == 0) return false;
  const LocatorList targets = builder.targets();
  if (auto appended =
          append_heartbeat(builder, proxy, first_unacknowledged(proxy), out, targets, proxy.pending_last_sn);
      !appended) {
    return std::unexpected(appended.error());
  }
  if (auto datagram = std::move(builder).finish()) out.push_back(std::move(*datagram));
  return true;
}

writer_flow_window::FlowWindow ReliableWriter::flow_window() const {
  return writer_flow_window::FlowWindow(window_bytes_, history_, last_sn_);
}

std::expected<void, WireError> ReliableWriter::give_up_on_silent_readers(Datagrams& out) {
  // No silent reader, so nothing held for one: the common case, on every
  // write, answered before any of the sums below.
  if (std::none_of(reader_proxies_.begin(), reader_proxies_.end(), [](const ReaderProxy& p) { return p.silent; })) {
    silent_reader_share_.hold(0);
    return {};
  }
  const auto window = flow_window();
  if (!window.on()) return {};
  // What the history keeps anyway costs the readers' silence nothing: a
  // reader slow to take a few large samples keeps them all.
  const SequenceNumber up_to =
      last_sn_ - static_cast<SequenceNumber>(std::min<std::uint64_t>(history_.kept_regardless(), last_sn_));
  const std::uint64_t held = window.held_for_silent(reader_proxies_, up_to);
  const bool past_shared_bound = silent_reader_share_.hold(held);
  // No silent reader, or none the history holds anything for: nothing to
  // give up (the common case, on every write).
  if (held == 0) return {};
  bool gave_up = false;
  for (std::size_t i = 0; i < reader_proxies_.size(); ++i) {
    ReaderProxy& proxy = reader_proxies_[i];
    if (!proxy.reliable || !proxy.silent || up_to <= proxy.acked_sn) continue;
    if (!past_shared_bound && !window.past_retention(proxy, silent_reader_retention_bytes_)) continue;
    // It stays silent: what it misses from now on is kept for it again.
    const SequenceNumber first = give_up_unacknowledged(proxy, up_to);
    gave_up = true;
    const auto identity = identity_for(proxy);
    const LocatorList targets = targets_for(i);
    MessageBuilder builder = identity.new_builder(targets);
    if (auto gap = datagrams::append_gap(identity, builder, first, up_to, proxy.guid.entity_id, out, targets);
        !gap) {
      return gap;
    }
    if (auto datagram = std::move(builder).finish()) out.push_back(std::move(*datagram));
  }
  if (gave_up) silent_reader_share_.hold(window.held_for_silent(reader_proxies_, up_to));
  return {};
}

SequenceNumber ReliableWriter::give_up_unacknowledged(ReaderProxy& proxy, SequenceNumber up_to) {
  const SequenceNumber first = checked::saturating_add<SequenceNumber>(proxy.acked_sn, 1);
  if (!proxy.reliable || proxy.acked_sn >= up_to) return first;
  // Numbers the history no longer held (a late joiner's, or what lifespan
  // removed) were never the reader's to lose here.
  const std::uint64_t given_up = history_.count_between(proxy.acked_sn, up_to);
  metrics::counters().given_up_for_reader->add(given_up);
  samples_given_up_ += given_up;
  // Taken as acknowledged: a request for them is answered by a GAP, and the
  // history lets them go.
  proxy.acked_changes_set(checked::saturating_add<SequenceNumber>(up_to, 1));
  proxy.given_up_unconfirmed = up_to;
  proxy.acked_at_last_look = proxy.acked_sn;
  proxy.owing_since.reset();
  proxy.highest_sent_sn = std::max(proxy.highest_sent_sn, up_to);
  if (up_to >= last_sn_) {
    proxy.pending.reset();  // held samples are among them
    proxy.repairing = false;
  } else {
    proxy.repairing = !proxy.requested_sns.empty();
  }
  return first;
}

std::optional<std::chrono::nanoseconds> ReliableWriter::window_wait(RuntimeTime now) {
  return flow_window().wait(reader_proxies_, now, silent_reader_bound_);
}

bool ReliableWriter::heartbeats_at_longest_interval(const ReaderProxy& proxy) const {
  return proxy.unanswered_heartbeats >= unanswered_before_backoff_ + kMaxBackoffShift - 1;
}

bool ReliableWriter::heartbeat_owed(const ReaderProxy& proxy) const {
  return proxy.reliable && (!proxy.knows_writer || proxy.acked_sn < history_.max_sn().value_or(0) ||
                            proxy.given_up_unconfirmed.has_value());
}

bool ReliableWriter::introduction_due(const ReaderProxy& proxy, RuntimeTime now) const {
  if (!proxy.last_heartbeat_at) return true;
  return runtime_clock::elapsed_since(now, *proxy.last_heartbeat_at) >= heartbeat_period_ &&
         !heartbeat_backed_off(proxy, now);
}

bool ReliableWriter::heartbeat_backed_off(const ReaderProxy& proxy, RuntimeTime now) const {
  if (proxy.unanswered_heartbeats < unanswered_before_backoff_ || !proxy.last_heartbeat_at) return false;
  const auto shift = std::min(proxy.unanswered_heartbeats - unanswered_before_backoff_ + 1, kMaxBackoffShift);
  const std::chrono::nanoseconds interval = heartbeat_period_ * (std::int64_t{1} << shift);
  return runtime_clock::elapsed_since(now, *proxy.last_heartbeat_at) < interval;
}

}  // namespace trellic_rtps::reliable_writer
