#pragma once

// Whether the pair of a local endpoint and a discovered one is the pair that
// carries the samples between their families (see serving_reader). Matching
// installs that pair and gives up any other pair of the two families, which
// an earlier choice may have left matched before the families grew.

#include <map>
#include <span>
#include <vector>

#include "matching/remote_matching.hpp"

namespace trellic_dcps::runtime {

// The announced members of remote families, by family (remote_family_of).
using AnnouncedFamilies = std::map<trellic_rtps::wire_types::Guid, std::vector<FamilyMember>>;

// A discovered endpoint as a member of its family.
FamilyMember announced_member(const SubscriptionBuiltinTopicData& remote);
FamilyMember announced_member(const PublicationBuiltinTopicData& remote);

// A local writer family and a discovered reader that is a candidate of one of
// its members: whether that reader is the member chosen of its announced
// family. Also true when no pair of the two families fits, or the reader's
// family is not announced: matching then decides and counts why.
bool is_chosen_pair(std::span<const FamilyMember> writers, const SubscriptionBuiltinTopicData& reader,
                    const AnnouncedFamilies& reader_families);

// A local reader own of family readers and a discovered writer that is its
// candidate: whether own is the member chosen over the writer's announced
// family (the writer alone when that is not announced). Also true when no
// pair fits. The writer's whole family counts: a member of it that own could
// not match may serve another member of own's family, and the writer side,
// which sees both families, then sends to that member alone.
bool is_chosen_pair(const trellic_rtps::wire_types::Guid& own, std::span<const FamilyMember> readers,
                    const PublicationBuiltinTopicData& writer, const AnnouncedFamilies& writer_families);

}  // namespace trellic_dcps::runtime
