/*
 * Decides whether a local endpoint and a discovered one form the pair that serving_reader picks
 * between their two families. It also turns discovered endpoints into FamilyMember values made of
 * the GUID, a keyed flag taken from the entity kind, and the reliability flag.
 */
#include "matching/chosen_pair.hpp"

#include "matching/qos_compatibility.hpp"

namespace trellic_dcps::runtime {

namespace {

template <typename Discovered>
FamilyMember member_announced_by(const Discovered& remote) {
  return {remote.endpoint_guid, qos_compatibility::keyed_kind(remote.endpoint_guid.entity_id.entity_kind),
          remote.qos.reliable()};
}

}  // namespace

FamilyMember announced_member(const SubscriptionBuiltinTopicData& remote) { return member_announced_by(remote); }

FamilyMember announced_member(const PublicationBuiltinTopicData& remote) { return member_announced_by(remote); }

bool is_chosen_pair(std::span<const FamilyMember> writers, const SubscriptionBuiltinTopicData& reader,
                    const AnnouncedFamilies& reader_families) {
  const auto announced = reader_families.find(remote_family_of(reader));
  // An unannounced reader family is not vetoed here.
  if (announced == reader_families.end()) return true;
  const auto chosen = serving_reader(writers, announced->second);
  // No pick at all also lets the pair through. Otherwise only the picked reader passes.
  return !chosen || *chosen == reader.endpoint_guid;
}

bool is_chosen_pair(const Guid& own, std::span<const FamilyMember> readers, const PublicationBuiltinTopicData& writer,
                    const AnnouncedFamilies& writer_families) {
  // alone lives on this frame, and the span built over it is used only within this call.
  const FamilyMember alone = announced_member(writer);
  const auto announced = writer_families.find(remote_family_of(writer));
  // An unannounced writer family is treated as a family of one, the writer itself.
  const std::span<const FamilyMember> writers =
      announced == writer_families.end() ? std::span<const FamilyMember>(&alone, 1) : announced->second;
  const auto chosen = serving_reader(writers, readers);
  // True only when the picked reader is this local reader, or when nothing is picked.
  return !chosen || *chosen == own;
}

}  // namespace trellic_dcps::runtime
