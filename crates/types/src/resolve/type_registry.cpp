/*
 * Walks the type objects held in a registry to find the equivalence hashes they refer to, follows
 * alias chains to their end, and lists direct and transitive dependencies. for_each_identifier
 * reduces each type-object kind to the identifiers it names. collect_from_ti then flattens plain
 * collections with an explicit stack and records each hash once, in first-seen order, up to
 * kMaxReferencedHashes. dependencies_of runs that walk for one registry entry, and
 * transitive_dependencies repeats it depth first over the graph. resolve_alias_chain uses
 * alias_target to step from alias to related type until it reaches a non-alias, a non-hash
 * identifier, a repeat or the step limit.
 */
#include "trellic/types/resolve/type_registry.hpp"

#include <algorithm>
#include <set>

namespace trellic_types::resolve {

namespace {

namespace ti = trellic_types::type_identifier;
namespace minimal = trellic_types::type_object::minimal;
namespace complete = trellic_types::type_object::complete;

using Collected = std::expected<void, ResolveError>;

// The identifiers a type object refers to, in walk order: the alias's related
// type; a struct's base, then its members; a union's discriminator, then its
// members; a collection's element; a map's key, then its element.
template <typename Visit>
Collected for_each_identifier(const MinimalTypeObject& object, Visit&& visit) {
  if (const auto* alias = std::get_if<minimal::MinimalAliasType>(&object.kind)) return visit(alias->related_type);
  if (const auto* type = std::get_if<minimal::MinimalStructType>(&object.kind)) {
    // The base is visited even when it names no type; collect_from_ti skips identifiers that carry
    // no hash, so only a hash base is collected. TRELLIC_TYPES_CHECK stops at the first failing
    // visit, so an early TooManyReferences skips the remaining members.
    TRELLIC_TYPES_CHECK(visit(type->base_type));
    for (const auto& member : type->member_seq) TRELLIC_TYPES_CHECK(visit(member.member_type_id));
    return {};
  }
  if (const auto* type = std::get_if<minimal::MinimalUnionType>(&object.kind)) {
    TRELLIC_TYPES_CHECK(visit(type->discriminator_type_id));
    for (const auto& member : type->member_seq) TRELLIC_TYPES_CHECK(visit(member.common.type_id));
    return {};
  }
  if (const auto* type = std::get_if<minimal::MinimalSequenceType>(&object.kind)) return visit(type->element_type);
  if (const auto* type = std::get_if<minimal::MinimalArrayType>(&object.kind)) return visit(type->element_type);
  if (const auto* type = std::get_if<minimal::MinimalMapType>(&object.kind)) {
    TRELLIC_TYPES_CHECK(visit(type->key_type));
    return visit(type->element_type);
  }
  // Any kind not matched above visits nothing and succeeds, so its object contributes no
  // dependencies.
  return {};
}

// Same walk order as the minimal overload, reading the identifiers from the complete layout's
// nested bodies and headers instead.
template <typename Visit>
Collected for_each_identifier(const CompleteTypeObject& object, Visit&& visit) {
  if (const auto* alias = std::get_if<complete::CompleteAliasType>(&object.kind)) {
    return visit(alias->body.related_type);
  }
  if (const auto* type = std::get_if<complete::CompleteStructType>(&object.kind)) {
    TRELLIC_TYPES_CHECK(visit(type->header.base_type));
    for (const auto& member : type->member_seq) TRELLIC_TYPES_CHECK(visit(member.member_type_id));
    return {};
  }
  if (const auto* type = std::get_if<complete::CompleteUnionType>(&object.kind)) {
    TRELLIC_TYPES_CHECK(visit(type->discriminator.type_id));
    for (const auto& member : type->member_seq) TRELLIC_TYPES_CHECK(visit(member.common.type_id));
    return {};
  }
  if (const auto* type = std::get_if<complete::CompleteSequenceType>(&object.kind)) return visit(type->element.type);
  if (const auto* type = std::get_if<complete::CompleteArrayType>(&object.kind)) return visit(type->element.type);
  if (const auto* type = std::get_if<complete::CompleteMapType>(&object.kind)) {
    TRELLIC_TYPES_CHECK(visit(type->key.type));
    return visit(type->element.type);
  }
  return {};
}

template <typename Object>
std::expected<std::vector<EquivalenceHash>, ResolveError> collect_from_object(const Object& object,
                                                                               std::uint64_t budget) {
  // Only a zero budget is rejected here, with StepsExhausted{0}; for any other value the walk is
  // limited only by kMaxReferencedHashes.
  if (budget == 0) return std::unexpected(StepsExhausted{0});
  std::vector<EquivalenceHash> output;
  // One seen list spans all identifiers of the object, so a hash named by two members appears once
  // in output and the reference limit counts the whole object rather than each member.
  std::vector<EquivalenceHash> seen;
  TRELLIC_TYPES_CHECK(for_each_identifier(
      object, [&](const TypeIdentifier& identifier) { return collect_from_ti(identifier, output, seen); }));
  return output;
}

// The alias's related type when `identifier` is the hash of an alias; the
// identifier itself when it names anything else.
std::expected<const TypeIdentifier*, ResolveError> alias_target(const TypeRegistry& registry,
                                                                const EquivalenceHash& hash, bool minimal_hash) {
  if (minimal_hash) {
    auto found = registry.minimal.find(hash);
    if (found == registry.minimal.end()) return std::unexpected(UnknownHash{hash});
    const auto* alias = std::get_if<minimal::MinimalAliasType>(&found->second.kind);
    // A found object that is not an alias yields null, which resolve_alias_chain treats as the end
    // of the chain; a hash absent from the map is an UnknownHash error instead.
    return alias == nullptr ? nullptr : &alias->related_type;
  }
  // A complete hash is looked up only in the complete map, so it never resolves through a minimal
  // entry with the same octets.
  auto found = registry.complete.find(hash);
  if (found == registry.complete.end()) return std::unexpected(UnknownHash{hash});
  const auto* alias = std::get_if<complete::CompleteAliasType>(&found->second.kind);
  return alias == nullptr ? nullptr : &alias->body.related_type;
}

}  // namespace

// Returns null when the hash is not registered; only the minimal map is consulted.
const MinimalTypeObject* TypeRegistry::get_minimal(const EquivalenceHash& hash) const {
  auto found = minimal.find(hash);
  return found == minimal.end() ? nullptr : &found->second;
}

std::vector<EquivalenceHash> TypeRegistry::dependencies_of(const EquivalenceHash& hash) const {
  // The budget only has to be nonzero for collect_from_object to proceed.
  constexpr std::uint64_t kBudget = 64;
  // A default-constructed expected holds an empty vector, so a hash found in neither map returns
  // no dependencies.
  std::expected<std::vector<EquivalenceHash>, ResolveError> collected;
  // The minimal map is tried first, so a hash present in both maps is walked as its minimal
  // object.
  if (auto found = minimal.find(hash); found != minimal.end()) {
    collected = collect_referenced_hashes(found->second, kBudget);
  } else if (auto found_complete = complete.find(hash); found_complete != complete.end()) {
    collected = collect_referenced_hashes(found_complete->second, kBudget);
  }
  // A collection error such as TooManyReferences is dropped and reported as an empty list, so
  // callers cannot tell a failure from a type with no dependencies.
  if (!collected) return {};
  return std::move(*collected);
}

// Depth first with a stack, so the last dependency of each type is explored first. Example: root
// depends on [A, B] and B on [C]; B pops first and pushes C, C pops next, then A, giving [B, C,
// A].
std::vector<EquivalenceHash> TypeRegistry::transitive_dependencies(const EquivalenceHash& root,
                                                                   std::uint64_t max) const {
  std::vector<EquivalenceHash> result;
  std::set<EquivalenceHash> visited;
  // The root is not marked visited, so it is listed only if some dependency leads back to it.
  std::vector<EquivalenceHash> stack = dependencies_of(root);
  while (!stack.empty()) {
    EquivalenceHash hash = stack.back();
    stack.pop_back();
    // The same hash can sit on the stack twice because the push check below sees only hashes
    // already popped; this check drops the later copies.
    if (!visited.insert(hash).second) continue;
    // The limit is checked after marking, so at most max hashes are returned, and with max 0 the
    // first pop ends the walk with an empty result.
    if (result.size() >= max) break;
    result.push_back(hash);
    for (const EquivalenceHash& dependency : dependencies_of(hash)) {
      if (!visited.contains(dependency)) stack.push_back(dependency);
    }
  }
  return result;
}

std::expected<TypeIdentifier, ResolveError> resolve_alias_chain(const TypeIdentifier& identifier,
                                                                const TypeRegistry& registry,
                                                                std::uint64_t max_steps) {
  // Follows alias links from identifier until it reaches something that is not an alias, and
  // returns that identifier unchanged.
  const TypeIdentifier* current = &identifier;
  std::set<EquivalenceHash> visited;
  // Each step consumes one identifier, including the final non-alias. Example: A aliases B and B
  // aliases a primitive; steps 0 and 1 follow A and B and step 2 returns the primitive, so
  // max_steps must be at least 3, and max_steps 0 fails even for a plain identifier.
  for (std::uint64_t step = 0; step < max_steps; ++step) {
    const EquivalenceHash* hash = nullptr;
    bool minimal_hash = false;
    if (const auto* m = current->get_if<ti::EquivalenceHashMinimal>()) {
      hash = &m->hash;
      minimal_hash = true;
    } else if (const auto* c = current->get_if<ti::EquivalenceHashComplete>()) {
      hash = &c->hash;
    } else {
      // A non-hash identifier, such as a primitive or a plain collection, ends the chain without
      // any registry lookup.
      return *current;
    }
    // Bare hashes: a minimal and a complete identifier with the same octets count as one.
    if (!visited.insert(*hash).second) return std::unexpected(Cycle{});
    const TypeIdentifier* related = nullptr;
    // A hash missing from the registry aborts with UnknownHash even when earlier aliases resolved.
    TRELLIC_TYPES_READ(related, alias_target(registry, *hash, minimal_hash));
    if (related == nullptr) return *current;
    current = related;
  }
  // Reached only when every step landed on another alias.
  return std::unexpected(StepsExhausted{max_steps});
}

std::expected<std::vector<EquivalenceHash>, ResolveError> collect_referenced_hashes(const MinimalTypeObject& object,
                                                                                    std::uint64_t budget) {
  return collect_from_object(object, budget);
}

std::expected<std::vector<EquivalenceHash>, ResolveError> collect_referenced_hashes(const CompleteTypeObject& object,
                                                                                    std::uint64_t budget) {
  return collect_from_object(object, budget);
}

// Appends to output each hash found inside identifier's own nesting, without looking anything up
// in a registry, and skips hashes already in seen; both lists persist across calls, which is how
// collect_from_object deduplicates over a whole object.
std::expected<void, ResolveError> collect_from_ti(const TypeIdentifier& identifier,
                                                  std::vector<EquivalenceHash>& output,
                                                  std::vector<EquivalenceHash>& seen) {
  // Depth first with an explicit stack, elements before keys, so that no
  // identifier nesting deepens the call stack.
  std::vector<const TypeIdentifier*> pending = {&identifier};
  while (!pending.empty()) {
    const TypeIdentifier* current = pending.back();
    pending.pop_back();
    const EquivalenceHash* hash = nullptr;
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, ti::PlainSequenceSmall> || std::is_same_v<V, ti::PlainSequenceLarge> ||
                        std::is_same_v<V, ti::PlainArraySmall> || std::is_same_v<V, ti::PlainArrayLarge>) {
            // Sequences and arrays contribute only their element; their bounds and dimensions
            // carry no hashes.
            pending.push_back(&*v.element);
          } else if constexpr (std::is_same_v<V, ti::PlainMapSmall> || std::is_same_v<V, ti::PlainMapLarge>) {
            pending.push_back(&*v.key);
            pending.push_back(&*v.element);
          } else if constexpr (std::is_same_v<V, ti::EquivalenceHashMinimal> ||
                               std::is_same_v<V, ti::EquivalenceHashComplete>) {
            // Only the two equivalence-hash kinds are recorded; a strongly connected component
            // identifier also holds a hash but is not collected, and strings, primitives, None and
            // Unknown yield nothing.
            hash = &v.hash;
          }
        },
        current->variant());
    // seen is searched linearly, which stays cheap because the next check caps its length.
    if (hash == nullptr || std::find(seen.begin(), seen.end(), *hash) != seen.end()) continue;
    // The cap applies only when a new hash would be added: with kMaxReferencedHashes already seen,
    // a repeat still passes but the next distinct hash fails.
    if (seen.size() >= kMaxReferencedHashes) return std::unexpected(TooManyReferences{kMaxReferencedHashes});
    seen.push_back(*hash);
    output.push_back(*hash);
  }
  return {};
}

}  // namespace trellic_types::resolve
