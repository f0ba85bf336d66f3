/*
 * Decides whether data written with one type can be read with another, returning an empty success
 * or an error message. Each public entry builds a fresh Comparison, whose identifiers() guards
 * nesting depth, resolves alias chains on both sides and dispatches on the writer's identifier
 * kind. Minimal equivalence hashes are looked up in the registry and compared by objects(), which
 * handles enumerations and structures. Element, key and member types recurse through
 * identifiers(), so depth_ and the assumed_ pair set are shared across the whole walk; primitives
 * use a widening table.
 */
#include "trellic/types/assignability/assignability.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>

namespace trellic_types::assignability {

namespace {

namespace ti = trellic_types::type_identifier;
namespace minimal = trellic_types::type_object::minimal;
using ti::EquivalenceHash;

// Flag bits read by this comparison; every other bit of the flag words is ignored here.
constexpr std::uint16_t kStructFinal = 0x0001;
constexpr std::uint16_t kStructMutable = 0x0004;
constexpr std::uint16_t kEnumByValue = 0x0001;
constexpr std::uint16_t kMemberOptional = 0x0008;

// True when V is one of the listed types, so one if-constexpr branch serves both the small and the
// large form of an identifier.
template <typename V, typename... Alternatives>
constexpr bool kIsOneOf = (std::is_same_v<V, Alternatives> || ...);

// The bound of the identifier when it is one of the two given variants.
template <typename Small, typename Large>
std::optional<std::uint32_t> bound_of(const TypeIdentifier& identifier) {
  // Example: asking for String8 bounds on a String16 identifier yields nullopt, which each caller
  // reports as a kind mismatch.
  if (const auto* small = identifier.get_if<Small>()) return small->bound;
  if (const auto* large = identifier.get_if<Large>()) return large->bound;
  return std::nullopt;
}

// A writer bound of 0 never exceeds, a reader bound of 0 accepts everything.
bool bound_exceeds(std::uint32_t writer, std::uint32_t reader, bool ignore) {
  // Example: writer 100 against reader 50 exceeds; reader 0 or writer 20 does not; with ignore set
  // nothing exceeds.
  return !ignore && reader != 0 && writer > reader;
}

enum class Extensibility { Final, Mutable, Appendable };

// Final is tested first, so a word with both bits set counts as Final; with neither bit it is
// Appendable.
Extensibility extensibility_of(std::uint16_t struct_flags) {
  if ((struct_flags & kStructFinal) != 0) return Extensibility::Final;
  if ((struct_flags & kStructMutable) != 0) return Extensibility::Mutable;
  return Extensibility::Appendable;
}

// One comparison with its registry, options, the pairs of hashed types taken
// as assignable and the current nesting.
class Comparison {
 public:
  // Both are held by reference and must outlive the Comparison; the public entries keep it alive
  // for one call only.
  Comparison(const TypeRegistry& registry, const AssignabilityOptions& options)
      : registry_(registry), options_(options) {}

  // Every nested comparison passes through here; the counter drops again on return, so only the
  // chain of open calls counts toward kMaxComparisonDepth and siblings share the same budget.
  Assignability identifiers(const TypeIdentifier& writer, const TypeIdentifier& reader) {
    if (depth_ >= kMaxComparisonDepth) return std::unexpected(kComparisonTooDeep);
    ++depth_;
    Assignability result = compare_identifiers(writer, reader);
    --depth_;
    return result;
  }

  // Only pairs of enumerations or pairs of structures are compared; any other pairing, including
  // two objects of another same kind, returns "type kinds do not match".
  Assignability objects(const MinimalTypeObject& writer, const MinimalTypeObject& reader) {
    if (const auto* w = std::get_if<minimal::MinimalEnumeratedType>(&writer.kind)) {
      const auto* r = std::get_if<minimal::MinimalEnumeratedType>(&reader.kind);
      if (r == nullptr) return std::unexpected("type kinds do not match");
      return enumerations(*w, *r);
    }
    const auto* w = std::get_if<minimal::MinimalStructType>(&writer.kind);
    const auto* r = std::get_if<minimal::MinimalStructType>(&reader.kind);
    if (w == nullptr || r == nullptr) return std::unexpected("type kinds do not match");
    return structures(*w, *r);
  }

 private:
  // Both sides are alias-resolved within max_alias_depth before any check; identical resolved
  // identifiers succeed at once, skipping bound and element checks, and otherwise the writer's
  // alternative selects the rule.
  Assignability compare_identifiers(const TypeIdentifier& writer, const TypeIdentifier& reader) {
    auto w = trellic_types::resolve::resolve_alias_chain(writer, registry_, options_.max_alias_depth);
    if (!w) return std::unexpected("writer alias resolution failed");
    auto r = trellic_types::resolve::resolve_alias_chain(reader, registry_, options_.max_alias_depth);
    if (!r) return std::unexpected("reader alias resolution failed");
    if (*w == *r) return {};
    return std::visit([&](const auto& v) { return resolved(v, *w, *r); }, w->variant());
  }

  template <typename V>
  Assignability resolved(const V& v, const TypeIdentifier& w, const TypeIdentifier& r) {
    if constexpr (std::is_same_v<V, ti::Primitive>) {
      const auto* reader = r.get_if<ti::Primitive>();
      if (reader == nullptr) return std::unexpected("kinds do not match");
      return primitive_compatible(v.kind, reader->kind, options_.allow_coercion);
    } else if constexpr (kIsOneOf<V, ti::String8Small, ti::String8Large>) {
      auto reader_bound = bound_of<ti::String8Small, ti::String8Large>(r);
      if (!reader_bound) return std::unexpected("kinds do not match");
      if (bound_exceeds(v.bound, *reader_bound, options_.ignore_string_bounds)) {
        return std::unexpected("writer string8 bound exceeds reader bound");
      }
      return {};
    } else if constexpr (kIsOneOf<V, ti::String16Small, ti::String16Large>) {
      auto reader_bound = bound_of<ti::String16Small, ti::String16Large>(r);
      if (!reader_bound) return std::unexpected("kinds do not match");
      if (bound_exceeds(v.bound, *reader_bound, options_.ignore_string_bounds)) {
        return std::unexpected("writer string16 bound exceeds reader bound");
      }
      return {};
    } else if constexpr (kIsOneOf<V, ti::PlainSequenceSmall, ti::PlainSequenceLarge>) {
      auto reader_bound = bound_of<ti::PlainSequenceSmall, ti::PlainSequenceLarge>(r);
      if (!reader_bound) return std::unexpected("kinds do not match");
      if (bound_exceeds(v.bound, *reader_bound, options_.ignore_sequence_bounds)) {
        return std::unexpected("writer sequence bound exceeds reader bound");
      }
      // bound_of succeeded, so the reader is the small or the large form and the second
      // dereference runs only on a large one.
      const auto* small = r.get_if<ti::PlainSequenceSmall>();
      return identifiers(*v.element, small != nullptr ? *small->element : *r.get_if<ti::PlainSequenceLarge>()->element);
    } else if constexpr (kIsOneOf<V, ti::PlainArraySmall, ti::PlainArrayLarge>) {
      // Array dimensions must match exactly in count and order, with no option to relax them; only
      // then are elements compared.
      ArrayParts reader_parts = array_parts(r);
      if (reader_parts.element == nullptr) return std::unexpected("kinds do not match");
      ArrayParts writer_parts = array_parts(w);
      if (writer_parts.dimensions != reader_parts.dimensions) return std::unexpected("array bounds differ");
      return identifiers(*writer_parts.element, *reader_parts.element);
    } else if constexpr (kIsOneOf<V, ti::PlainMapSmall, ti::PlainMapLarge>) {
      auto reader_bound = bound_of<ti::PlainMapSmall, ti::PlainMapLarge>(r);
      if (!reader_bound) return std::unexpected("kinds do not match");
      if (bound_exceeds(v.bound, *reader_bound, options_.ignore_sequence_bounds)) {
        return std::unexpected("writer map bound exceeds reader bound");
      }
      const auto* small = r.get_if<ti::PlainMapSmall>();
      const auto* large = r.get_if<ti::PlainMapLarge>();
      const TypeIdentifier& reader_key = small != nullptr ? *small->key : *large->key;
      const TypeIdentifier& reader_element = small != nullptr ? *small->element : *large->element;
      // Keys are checked before elements and the first failure is returned as is.
      if (auto keys = identifiers(*v.key, reader_key); !keys) return keys;
      return identifiers(*v.element, reader_element);
    } else if constexpr (std::is_same_v<V, ti::EquivalenceHashMinimal>) {
      const auto* reader = r.get_if<ti::EquivalenceHashMinimal>();
      if (reader == nullptr) return std::unexpected("kinds do not match");
      return hashed(v.hash, reader->hash);
    } else {
      // Every identifier kind not handled above, including hashes other than minimal equivalence
      // hashes, fails here.
      return std::unexpected("kinds do not match");
    }
  }

  // Equal hashes succeed without a registry lookup; otherwise both must resolve to registered
  // minimal objects.
  Assignability hashed(const EquivalenceHash& writer, const EquivalenceHash& reader) {
    if (writer == reader) return {};
    const MinimalTypeObject* w = registry_.get_minimal(writer);
    const MinimalTypeObject* r = registry_.get_minimal(reader);
    if (w == nullptr || r == nullptr) return std::unexpected("unknown type objects for hash comparison");
    // Co-inductive rule: a pair met again inside its own comparison is taken
    // as assignable, and the outer comparison decides. Pairs stay in the set
    // once their comparison is done too: any failure ends the whole
    // comparison, so a pair still there when it is met again either is under
    // comparison or has succeeded, and each pair is compared only once.
    if (!assumed_.insert({writer, reader}).second) return {};
    return objects(*w, *r);
  }

  // Example: writer literals {A=1} against reader {A=1, B=2} pass, since only writer literals must
  // be found; writer {C=3} fails. By value, a literal matches on its value whatever its name hash.
  Assignability enumerations(const minimal::MinimalEnumeratedType& w, const minimal::MinimalEnumeratedType& r) {
    if (w.bit_bound != r.bit_bound) return std::unexpected("enum bit_bound mismatch");
    const bool by_value =
        options_.enum_by_value_only || (w.enum_flags & kEnumByValue) != 0 || (r.enum_flags & kEnumByValue) != 0;
    for (const auto& literal : w.literal_seq) {
      const bool known = std::any_of(r.literal_seq.begin(), r.literal_seq.end(), [&](const auto& candidate) {
        return candidate.value == literal.value && (by_value || candidate.name_hash == literal.name_hash);
      });
      if (!known) return std::unexpected("enum writer literal unknown in reader");
    }
    return {};
  }

  // Both sides must share the extensibility read from their struct flags; ignore_member_names
  // drops only the name-hash tests, never the type tests.
  Assignability structures(const minimal::MinimalStructType& w, const minimal::MinimalStructType& r) {
    const Extensibility extensibility = extensibility_of(w.struct_flags);
    if (extensibility != extensibility_of(r.struct_flags)) return std::unexpected("extensibility mismatch");
    const bool names = !options_.ignore_member_names;
    switch (extensibility) {
      case Extensibility::Final:
        // Final: same member count, then names and types position by position.
        if (w.member_seq.size() != r.member_seq.size()) return std::unexpected("final struct member count mismatch");
        for (std::size_t i = 0; i < r.member_seq.size(); ++i) {
          if (names && w.member_seq[i].name_hash != r.member_seq[i].name_hash) {
            return std::unexpected("final struct member name-hash differs");
          }
          if (auto m = identifiers(w.member_seq[i].member_type_id, r.member_seq[i].member_type_id); !m) return m;
        }
        return {};
      case Extensibility::Mutable:
        // Mutable: each reader member is looked up in the writer by member_id, the first match
        // winning when ids repeat; extra writer members are ignored, and a reader member the
        // writer lacks is skipped only if flagged optional.
        for (const auto& reader_member : r.member_seq) {
          auto found = std::find_if(w.member_seq.begin(), w.member_seq.end(),
                                    [&](const auto& m) { return m.member_id == reader_member.member_id; });
          if (found == w.member_seq.end()) {
            if ((reader_member.member_flags & kMemberOptional) != 0) continue;
            return std::unexpected("mutable: reader member missing in writer");
          }
          if (names && found->name_hash != reader_member.name_hash) {
            return std::unexpected("mutable: member name-hash differs despite id match");
          }
          if (auto m = identifiers(found->member_type_id, reader_member.member_type_id); !m) return m;
        }
        return {};
      case Extensibility::Appendable:
        // Appendable: the reader's members must be a positional prefix of the writer's, so a
        // three-member writer passes a two-member reader when the first two match.
        if (w.member_seq.size() < r.member_seq.size()) {
          return std::unexpected("appendable: writer has fewer members than reader");
        }
        for (std::size_t i = 0; i < r.member_seq.size(); ++i) {
          if (names && w.member_seq[i].name_hash != r.member_seq[i].name_hash) {
            return std::unexpected("appendable: member name-hash differs");
          }
          if (auto m = identifiers(w.member_seq[i].member_type_id, r.member_seq[i].member_type_id); !m) return m;
        }
        return {};
    }
    return {};
  }

  const TypeRegistry& registry_;
  const AssignabilityOptions& options_;
  // Pairs taken as assignable; never cleared during one Comparison, which keeps each hashed pair
  // compared once.
  std::set<std::pair<EquivalenceHash, EquivalenceHash>> assumed_;
  std::size_t depth_ = 0;
};

// Example: UInt16 widens to Int32 or UInt32 but Int16 only to wider signed kinds; Byte widens like
// UInt8, and a writer kind with no case, such as Int64 or Float64, widens to nothing.
bool widens_to(PrimitiveKind writer, PrimitiveKind reader) {
  using enum PrimitiveKind;
  auto any_of = [reader](std::initializer_list<PrimitiveKind> kinds) {
    return std::find(kinds.begin(), kinds.end(), reader) != kinds.end();
  };
  switch (writer) {
    case Byte:
    case UInt8: return any_of({Int16, Int32, Int64, UInt16, UInt32, UInt64});
    case Int8: return any_of({Int16, Int32, Int64});
    case Int16: return any_of({Int32, Int64});
    case UInt16: return any_of({Int32, Int64, UInt32, UInt64});
    case Int32: return reader == Int64;
    case UInt32: return any_of({Int64, UInt64});
    case Float32: return reader == Float64;
    default: return false;
  }
}

}  // namespace

// A new Comparison per call, so depth and assumed pairs start empty each time.
Assignability is_assignable(const TypeIdentifier& writer, const TypeIdentifier& reader, const TypeRegistry& registry,
                            const AssignabilityOptions& options) {
  return Comparison(registry, options).identifiers(writer, reader);
}

// Small dimensions are copied into a uint32 vector so both forms compare as equal values; a
// non-array yields empty dimensions and a null element. The element pointer refers into the given
// identifier and is valid only while it lives.
ArrayParts array_parts(const TypeIdentifier& array) {
  if (const auto* small = array.get_if<ti::PlainArraySmall>()) {
    return {std::vector<std::uint32_t>(small->dimensions.begin(), small->dimensions.end()), &*small->element};
  }
  if (const auto* large = array.get_if<ti::PlainArrayLarge>()) return {large->dimensions, &*large->element};
  return {};
}

// Identical kinds always pass; different ones pass only when coercion is allowed and the writer
// widens to the reader.
Assignability primitive_compatible(PrimitiveKind writer, PrimitiveKind reader, bool allow_coercion) {
  if (writer == reader) return {};
  if (!allow_coercion) return std::unexpected("primitive kinds differ (no coercion allowed)");
  if (widens_to(writer, reader)) return {};
  return std::unexpected("primitive coercion not widening-safe");
}

// Starts at object level with a fresh Comparison; the top pair is not counted against the depth
// limit, only nested identifiers are.
Assignability check_minimal_types(const MinimalTypeObject& writer, const MinimalTypeObject& reader,
                                  const TypeRegistry& registry, const AssignabilityOptions& options) {
  return Comparison(registry, options).objects(writer, reader);
}

}  // namespace trellic_types::assignability
