#pragma once

// The type objects a participant knows, keyed by equivalence hash, with alias
// resolution and the walks over the hashes a type depends on. Every walk is
// bounded: alias chains by a step limit and a visited set, reference
// collection by a limit on distinct hashes, transitive walks by a result limit.

#include <cstdint>
#include <expected>
#include <map>
#include <variant>
#include <vector>

#include "trellic/types/type_identifier.hpp"
#include "trellic/types/type_object/complete.hpp"
#include "trellic/types/type_object/minimal.hpp"

namespace trellic_types::resolve {

using trellic_types::type_identifier::EquivalenceHash;
using trellic_types::type_identifier::TypeIdentifier;
using trellic_types::type_object::complete::CompleteTypeObject;
using trellic_types::type_object::minimal::MinimalTypeObject;

// The most distinct hashes one type object may refer to.
inline constexpr std::uint64_t kMaxReferencedHashes = 4096;

struct StepsExhausted {
  std::uint64_t max = 0;
  friend bool operator==(const StepsExhausted&, const StepsExhausted&) = default;
};
struct TooManyReferences {
  std::uint64_t limit = kMaxReferencedHashes;
  friend bool operator==(const TooManyReferences&, const TooManyReferences&) = default;
};
struct UnknownHash {
  EquivalenceHash hash;
  friend bool operator==(const UnknownHash&, const UnknownHash&) = default;
};
struct Cycle {
  friend bool operator==(const Cycle&, const Cycle&) = default;
};
using ResolveError = std::variant<StepsExhausted, TooManyReferences, UnknownHash, Cycle>;

class TypeRegistry {
 public:
  // Filled directly by whoever owns the registry.
  std::map<EquivalenceHash, MinimalTypeObject> minimal;
  std::map<EquivalenceHash, CompleteTypeObject> complete;

  const MinimalTypeObject* get_minimal(const EquivalenceHash& hash) const;

  // The hashes the object stored under `hash` refers to directly (the minimal
  // object when both maps hold one); empty when the hash is unknown or the
  // object refers to too many.
  std::vector<EquivalenceHash> dependencies_of(const EquivalenceHash& hash) const;

  // Depth first from the root's direct dependencies, each hash at most once,
  // at most `max` of them. The root is listed only when a cycle leads back to it.
  std::vector<EquivalenceHash> transitive_dependencies(const EquivalenceHash& root, std::uint64_t max) const;
};

// Follows alias types from `identifier` and returns the first identifier that
// is no hash of an alias. Each of at most `max_steps` rounds either returns or
// follows one alias.
std::expected<TypeIdentifier, ResolveError> resolve_alias_chain(const TypeIdentifier& identifier,
                                                                const TypeRegistry& registry,
                                                                std::uint64_t max_steps);

// The hashes an object's identifiers name, in walk order, each once. A budget
// of 0 fails; any other budget is not consulted further.
std::expected<std::vector<EquivalenceHash>, ResolveError> collect_referenced_hashes(const MinimalTypeObject& object,
                                                                                    std::uint64_t budget);
std::expected<std::vector<EquivalenceHash>, ResolveError> collect_referenced_hashes(const CompleteTypeObject& object,
                                                                                    std::uint64_t budget);

// Adds the hashes reachable inside one identifier that `seen` does not hold yet.
std::expected<void, ResolveError> collect_from_ti(const TypeIdentifier& identifier,
                                                  std::vector<EquivalenceHash>& output,
                                                  std::vector<EquivalenceHash>& seen);

}  // namespace trellic_types::resolve
