// Endpoint families: registering the first member, growing a family when a
// remote endpoint on its topic needs a member of another kind, and the
// operations that act on a whole family.

#include "slots/endpoint_families.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

#include "matching/qos_compatibility.hpp"
#include "runtime/runtime_core.hpp"
#include "trellic/rtps/discovery_data/endpoint_qos.hpp"

namespace trellic_dcps::runtime {

namespace {

using trellic_rtps::endpoint_qos::ReliabilityKind;

// Compares kinds only (keyed and reliable); the entity id plays no part.
bool has_member(const std::vector<std::pair<EntityId, MemberKind>>& members, const MemberKind& kind) {
  return std::any_of(members.begin(), members.end(), [&](const auto& member) { return member.second == kind; });
}

void add_missing(std::vector<MemberKind>& missing, const std::vector<std::pair<EntityId, MemberKind>>& members,
                 const MemberKind& needed) {
  if (has_member(members, needed)) return;
  // Kinds already listed are not added again, so three remote readers of the same kind yield one
  // missing kind.
  if (std::find(missing.begin(), missing.end(), needed) == missing.end()) missing.push_back(needed);
}

// A member's kind is its keyedness together with its configured reliability.
MemberKind kind_of(const UserWriterConfig& config) { return {config.keyed, config.qos.reliable()}; }
MemberKind kind_of(const UserReaderConfig& config) { return {config.keyed, config.qos.reliable()}; }

// The kinds of the discovered endpoints with this topic and type, as
// announced; for_each_on_topic visits the cached endpoints of a topic.
template <typename ForEachOnTopic>
std::vector<MemberKind> announced_kinds(ForEachOnTopic for_each_on_topic, const std::string& topic,
                                        const std::string& type) {
  std::vector<MemberKind> kinds;
  for_each_on_topic(topic, [&](const Guid&, const auto& entry) {
    // Endpoints on the same topic with another type name are ignored.
    if (entry.data.type_name != type) return;
    // Keyedness is read from the entity kind in the remote endpoint's GUID, not from its data;
    // reliability comes from its announced QoS.
    kinds.push_back({qos_compatibility::keyed_kind(entry.data.endpoint_guid.entity_id.entity_kind),
                     entry.data.qos.reliable()});
  });
  return kinds;
}

// Growing either kind of family: a copy of the family, the kinds announced on
// its topic, and a member registered (as related to the first) for each kind
// it lacks. A new member may take over a pair that an earlier member carried
// to a remote family: the earlier members are matched again and give up what
// they no longer carry. The caller holds the growth mutex; one runtime lock
// at a time.
template <typename SelectFamilies, typename SelectAnnounced, typename Missing, typename Register,
          typename MatchAgain>
void grow_family(OrderedMutex<EndpointFamilies>& families_lock, OrderedMutex<SedpStack>& sedp_lock,
                 const EntityId& first, SelectFamilies select_families, SelectAnnounced select_announced,
                 Missing missing, Register register_member, MatchAgain match_again, const GuidPrefix& prefix,
                 const std::vector<std::pair<std::string, MemberKind>>* announced) {
  using Family = std::remove_cvref_t<decltype(select_families(std::declval<EndpointFamilies&>()).at(first))>;
  // The family is copied so the families lock is released before the SEDP lock is taken and before
  // members are registered, since registering takes runtime locks of its own.
  std::optional<Family> family;
  {
    auto families = families_lock.lock();
    // Growth ends quietly when the lock cannot be taken or first no longer heads a family.
    if (!families) return;
    const auto& of_kind = select_families(**families);
    const auto found = of_kind.find(first);
    if (found == of_kind.end()) return;
    family = found->second;
  }
  std::vector<MemberKind> remote;
  // grow_families passes the (type, kind) pairs announced on this topic; only pairs with the
  // family's type count. Without that list, the kinds are read from the SEDP cache.
  if (announced != nullptr) {
    for (const auto& [type, kind] : *announced) {
      if (type == family->config.type_name) remote.push_back(kind);
    }
  } else {
    auto sedp = sedp_lock.lock();
    // The SEDP lock is released when this block ends, before any member is registered.
    if (!sedp) return;
    remote = announced_kinds([&](const std::string& topic, auto visit) { select_announced(**sedp, topic, visit); },
                             family->config.topic_name, family->config.type_name);
  }
  bool grown = false;
  // Missing kinds are worked out from the copy's members. The list holds each kind once, so the
  // loop registers at most one member per kind.
  for (const MemberKind& kind : missing(*family, remote)) {
    // Each new member takes the family's configuration and overrides only keyedness, reliability
    // and the related entity.
    auto config = family->config;
    config.keyed = kind.keyed;
    config.qos.reliability.kind = kind.reliable ? ReliabilityKind::Reliable : ReliabilityKind::BestEffort;
    config.related_entity = Guid{prefix, first};
    const auto id = register_member(std::move(config), *family);
    // A registration that fails is skipped, and the remaining kinds are still tried.
    if (!id) continue;
    grown = true;
    // destroy_writer_family and destroy_reader_family hold the same growth mutex, so they cannot
    // take the family out before the at() below.
    auto families = families_lock.lock();
    if (!families) return;
    // The new member goes into the stored family, not into the copy, so the rematch below covers
    // only the members that were there before.
    select_families(**families).at(first).members.emplace_back(*id, kind);
  }
  if (!grown) return;
  // Runs only when at least one member was added, because only then can a pair move to a new
  // member.
  for (const auto& [earlier, kind] : family->members) match_again(earlier);
}

}  // namespace

// A writer member's reliability is always the family's own; only keyedness follows the remote
// reader. A reliable unkeyed family facing a keyed best-effort reader lacks {keyed, reliable}.
std::vector<MemberKind> missing_writer_members(const WriterFamily& family, std::span<const MemberKind> remote_readers) {
  std::vector<MemberKind> missing;
  for (const MemberKind& remote : remote_readers) {
    add_missing(missing, family.members, {remote.keyed, family.config.qos.reliable()});
  }
  return missing;
}

std::vector<MemberKind> missing_reader_members(const ReaderFamily& family, std::span<const MemberKind> remote_writers) {
  std::vector<MemberKind> missing;
  for (const MemberKind& remote : remote_writers) {
    // A reader member is reliable when the family is, except when the family takes best effort and
    // the remote writer is best-effort. A reliable family with takes_best_effort, facing a keyed
    // best-effort writer, lacks {keyed, best-effort}.
    const bool reliable = family.config.qos.reliable() && !(family.takes_best_effort && !remote.reliable);
    add_missing(missing, family.members, {remote.keyed, reliable});
  }
  return missing;
}

// Registers the first member, records the family with the configuration copied before the move,
// then grows it against what SEDP has cached. When registration fails, the error is returned and
// no family is recorded.
std::expected<EntityId, DcpsError> RuntimeCore::register_writer_family(UserWriterConfig config) {
  const MemberKind kind = kind_of(config);
  UserWriterConfig family_config = config;
  auto id = register_user_writer(std::move(config));
  if (!id) return id;
  {
    auto families = families_.lock();
    if (!families) return std::unexpected(DcpsError::internal("endpoint_families poisoned"));
    (*families)->writers[*id] = WriterFamily{std::move(family_config), {{*id, kind}}};
  }
  grow_writer_family(*id);
  return id;
}

std::expected<std::pair<EntityId, sample_channel::Receiver<UserSample>>, DcpsError>
RuntimeCore::register_reader_family(UserReaderConfig config, bool takes_best_effort) {
  const MemberKind kind = kind_of(config);
  UserReaderConfig family_config = config;
  // The channel is made here so every member registered later reuses the sender stored in the
  // family, and the caller's single receiver gets samples from all members.
  auto [sample_tx, sample_rx] = new_reader_channel();
  auto id = register_reader_into(std::move(config), sample_tx);
  if (!id) return std::unexpected(id.error());
  {
    auto families = families_.lock();
    if (!families) return std::unexpected(DcpsError::internal("endpoint_families poisoned"));
    (*families)->readers.insert_or_assign(
        *id, ReaderFamily{std::move(family_config), std::move(sample_tx), takes_best_effort, {{*id, kind}}});
  }
  grow_reader_family(*id);
  return std::pair{*id, std::move(sample_rx)};
}

void RuntimeCore::grow_writer_family(const EntityId& first,
                                     const std::vector<std::pair<std::string, MemberKind>>* announced) {
  // Only one growth or family destruction runs at a time. This mutex is held while grow_family
  // takes the families and SEDP locks one after the other.
  const std::lock_guard<std::mutex> one_growth(family_growth_);
  grow_family(
      families_, sedp_, first, [](EndpointFamilies& all) -> auto& { return all.writers; },
      [](const SedpStack& sedp, const std::string& topic, auto visit) {
        sedp.endpoints.for_each_subscription_on(topic, visit);
      },
      missing_writer_members,
      [&](UserWriterConfig config, const WriterFamily&) { return register_user_writer(std::move(config)); },
      [&](const EntityId& member) { match_local_writer_against_cache(member); }, guid_prefix_, announced);
}

void RuntimeCore::grow_reader_family(const EntityId& first,
                                     const std::vector<std::pair<std::string, MemberKind>>* announced) {
  const std::lock_guard<std::mutex> one_growth(family_growth_);
  grow_family(
      families_, sedp_, first, [](EndpointFamilies& all) -> auto& { return all.readers; },
      [](const SedpStack& sedp, const std::string& topic, auto visit) {
        sedp.endpoints.for_each_publication_on(topic, visit);
      },
      missing_reader_members,
      [&](UserReaderConfig config, const ReaderFamily& family) {
        return register_reader_into(std::move(config), family.sample_tx);
      },
      [&](const EntityId& member) { match_local_reader_against_cache(member); }, guid_prefix_, announced);
}

// Both maps are keyed by topic name. Families to grow are collected under the families lock and
// grown after it is released, because growth takes that lock again. The pointers stay valid
// because the maps belong to the caller for the whole call.
void RuntimeCore::grow_families(const AnnouncedKinds& subscriptions, const AnnouncedKinds& publications) {
  if (subscriptions.empty() && publications.empty()) return;
  std::vector<std::pair<EntityId, const AnnouncedKinds::mapped_type*>> writers;
  std::vector<std::pair<EntityId, const AnnouncedKinds::mapped_type*>> readers;
  {
    auto families = families_.lock();
    if (!families) return;
    for (const auto& [first, family] : (*families)->writers) {
      const auto on_topic = subscriptions.find(family.config.topic_name);
      if (on_topic != subscriptions.end()) writers.emplace_back(first, &on_topic->second);
    }
    for (const auto& [first, family] : (*families)->readers) {
      const auto on_topic = publications.find(family.config.topic_name);
      if (on_topic != publications.end()) readers.emplace_back(first, &on_topic->second);
    }
  }
  for (const auto& [first, announced] : writers) grow_writer_family(first, announced);
  for (const auto& [first, announced] : readers) grow_reader_family(first, announced);
}

namespace {

// Replaces ids with the members of the family headed by first (first alone
// when there is no such family).
template <typename Families>
void members_of(const Families& families, const EntityId& first, std::vector<EntityId>& ids) {
  ids.clear();
  const auto found = families.find(first);
  // An id that heads no family is treated as a lone endpoint, so callers can pass endpoints that
  // were registered without a family.
  if (found == families.end()) {
    ids.push_back(first);
    return;
  }
  for (const auto& [id, kind] : found->second.members) ids.push_back(id);
}

template <typename Families>
std::vector<EntityId> members_of(const Families& families, const EntityId& first) {
  std::vector<EntityId> ids;
  members_of(families, first, ids);
  return ids;
}

}  // namespace

std::vector<EntityId> RuntimeCore::writer_family_members(const EntityId& first) const {
  std::vector<EntityId> ids;
  writer_family_members(first, ids);
  return ids;
}

void RuntimeCore::writer_family_members(const EntityId& first, std::vector<EntityId>& ids) const {
  auto families = families_.lock();
  // When the families lock cannot be taken, the writer is treated as alone.
  if (!families) {
    ids.assign(1, first);
    return;
  }
  members_of((*families)->writers, first, ids);
}

std::vector<EntityId> RuntimeCore::reader_family_members(const EntityId& first) const {
  auto families = families_.lock();
  if (!families) return {first};
  return members_of((*families)->readers, first);
}

std::expected<void, DcpsError> RuntimeCore::write_family_sample(const EntityId& first,
                                                                 std::span<const std::uint8_t> payload,
                                                                 EncapsulationId encapsulation) {
  // A default-constructed result holds success.
  std::expected<void, DcpsError> result;
  // Copied per write (the families' lock is not held while writing) into a
  // list each writing thread keeps.
  thread_local std::vector<EntityId> members;
  writer_family_members(first, members);
  for (const EntityId& member : members) {
    // Every member is written even after one fails; the first error is kept and later ones are
    // dropped.
    auto written = write_user_sample(member, payload, encapsulation);
    if (!written && result) result = std::move(written);
  }
  return result;
}

std::uint64_t RuntimeCore::family_acknowledged_count(const EntityId& first) const {
  std::uint64_t count = 0;
  // A sum over members, so a remote reader matched by two members counts twice.
  for (const EntityId& member : writer_family_members(first)) count += user_writer_acknowledged_count(member);
  return count;
}

// Counts the reader proxies of all members; best_effort_only counts only those that are not
// reliable. A member whose slot is gone or cannot be locked adds nothing.
std::uint64_t RuntimeCore::family_matched_count(const EntityId& first, bool best_effort_only) const {
  std::uint64_t count = 0;
  for (const EntityId& member : writer_family_members(first)) {
    const WriterSlotRef slot_ref = writer_slot(member);
    if (!slot_ref) continue;
    auto slot = slot_ref->lock();
    if (!slot) continue;
    const auto& proxies = (*slot)->writer.reader_proxies();
    count += best_effort_only
                 ? static_cast<std::uint64_t>(std::count_if(proxies.begin(), proxies.end(),
                                                            [](const auto& proxy) { return !proxy.reliable; }))
                 : proxies.size();
  }
  return count;
}

std::uint64_t RuntimeCore::user_writer_acknowledged_count(const EntityId& writer) const {
  const WriterSlotRef slot_ref = writer_slot(writer);
  if (!slot_ref) return 0;
  std::vector<GuidPrefix> participants;
  SequenceNumber announced = 0;
  std::uint64_t acknowledging = 0;
  {
    auto slot = slot_ref->lock();
    if (!slot) return 0;
    const UserWriterSlot& s = **slot;
    for (const auto& proxy : s.writer.reader_proxies()) {
      // A reliable reader shows it knows the writer by its acknowledgements
      // (see ReaderProxy::knows_writer); a best-effort reader never
      // acknowledges, and its participant's acknowledgement of the
      // announcement is the nearest sign instead: the announcement arrived,
      // though the peer may match the writer a moment later.
      if (!proxy.reliable) {
        participants.push_back(proxy.guid.prefix);
      } else if (proxy.knows_writer) {
        ++acknowledging;
      }
    }
    announced = s.announcement_sn;
  }
  // Not announced yet: no remote participant can know the writer.
  if (announced == 0) return 0;
  // With no best-effort proxies, the SEDP lock is not needed.
  if (participants.empty()) return acknowledging;
  auto sedp = sedp_.lock();
  if (!sedp) return acknowledging;
  // Two reliable proxies that know the writer, plus one best-effort proxy whose participant
  // acknowledged the announcement, give 3. Best-effort proxies sharing a prefix are each counted.
  return acknowledging +
         static_cast<std::uint64_t>(std::count_if(participants.begin(), participants.end(), [&](const GuidPrefix& p) {
           return (*sedp)->publications_writer.acknowledged_by(p, announced);
         }));
}

// Takes the largest count of any member rather than the sum.
std::uint64_t RuntimeCore::family_unacknowledged_count(const EntityId& first) const {
  std::uint64_t most = 0;
  for (const EntityId& member : writer_family_members(first)) {
    most = std::max(most, user_writer_unacknowledged_count(member));
  }
  return most;
}

namespace {

// Takes the family headed by first out of families and returns its members.
template <typename Families>
std::vector<EntityId> take_family(Families& families, const EntityId& first) {
  // Members are gathered before the erase; when first heads no family, the list is just first.
  std::vector<EntityId> ids = members_of(families, first);
  families.erase(first);
  return ids;
}

}  // namespace

bool RuntimeCore::destroy_writer_family(const EntityId& first) {
  // Holding the growth mutex keeps a growth from adding a member after the family has been taken
  // out.
  const std::lock_guard<std::mutex> one_growth(family_growth_);
  std::vector<EntityId> members{first};
  // If the families lock cannot be taken, only first is destroyed.
  if (auto families = families_.lock()) members = take_family((*families)->writers, first);
  bool destroyed = false;
  // The call comes before ||, so it is never skipped: every member is destroyed, and the result is
  // true if any of them was.
  for (const EntityId& member : members) destroyed = destroy_user_writer(member) || destroyed;
  return destroyed;
}

bool RuntimeCore::destroy_reader_family(const EntityId& first) {
  const std::lock_guard<std::mutex> one_growth(family_growth_);
  std::vector<EntityId> members{first};
  if (auto families = families_.lock()) members = take_family((*families)->readers, first);
  bool destroyed = false;
  for (const EntityId& member : members) destroyed = destroy_user_reader(member) || destroyed;
  return destroyed;
}

}  // namespace trellic_dcps::runtime
