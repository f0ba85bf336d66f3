#pragma once

// The endpoints behind one writer or reader handle. A handle starts with the
// endpoint it was created as; when a remote endpoint appears on its topic that
// no member can match (a keyless topic where the member is keyed, or the other
// way round; a best-effort writer for a reader that also takes those), the
// family gains a member of the kind that can, registered and announced like
// any endpoint. Writes go to every member; the members of a reader share its
// sample channel.

#include <compare>
#include <cstdint>
#include <map>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "trellic/dcps/slots/endpoint_slots.hpp"
#include "trellic/dcps/slots/sample_channel.hpp"
#include "trellic/dcps/slots/user_sample.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_dcps::runtime {

using trellic_rtps::wire_types::EntityId;

// What distinguishes the members of one family.
struct MemberKind {
  bool keyed = true;
  bool reliable = true;
  friend auto operator<=>(const MemberKind&, const MemberKind&) = default;
};

// The kinds of remote endpoints just announced, by topic, each with its type
// name: all that growing the families of a topic needs to look at when
// endpoints come, however many others the topic has.
using AnnouncedKinds = std::map<std::string, std::vector<std::pair<std::string, MemberKind>>>;

struct WriterFamily {
  UserWriterConfig config;  // the first member's; the others differ in keyness
  std::vector<std::pair<EntityId, MemberKind>> members;
};

struct ReaderFamily {
  UserReaderConfig config;  // the first member's
  sample_channel::Sender<UserSample> sample_tx;
  // A reliable family that also takes what best-effort writers publish,
  // through best-effort members.
  bool takes_best_effort = false;
  std::vector<std::pair<EntityId, MemberKind>> members;
};

// By the id of each family's first member.
struct EndpointFamilies {
  std::map<EntityId, WriterFamily> writers;
  std::map<EntityId, ReaderFamily> readers;
};

// The members a writer family lacks for the remote readers on its topic (each
// given by its kind as announced), in the order first needed. A writer serves
// readers of its own keyness; its reliability stays the family's.
std::vector<MemberKind> missing_writer_members(const WriterFamily& family, std::span<const MemberKind> remote_readers);

// The same for a reader family and the remote writers on its topic: a member
// of the writer's keyness, best effort for a best-effort writer when the
// family takes those, else of the family's reliability.
std::vector<MemberKind> missing_reader_members(const ReaderFamily& family, std::span<const MemberKind> remote_writers);

}  // namespace trellic_dcps::runtime
