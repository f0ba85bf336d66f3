/*
 * Encodes and decodes type identifiers, a tagged union whose one-octet discriminator is followed
 * by a kind-specific body. encode_into writes the octet from discriminator() and hands the body to
 * BodyWriter, which returns the next identifier to write, so sequence and array elements and map
 * keys are written by a loop rather than recursion. decode_with_depth reads the octet, picks a
 * reader for the body and recurses into elements and keys with depth + 1, failing once
 * kMaxNestingLevels is reached. Each read helper mirrors one BodyWriter branch field for field, so
 * the two must change together.
 */
#include "trellic/types/type_identifier.hpp"

#include <limits>
#include <type_traits>

#include "trellic/foundation/bounded_reserve.hpp"

namespace trellic_types::type_identifier {

namespace {

// True when V is the same type as any of Rest; it lets one BodyWriter branch serve several kinds
// sharing a layout.
template <typename V, typename... Rest>
constexpr bool kIsOneOf = (std::is_same_v<V, Rest> || ...);

// Octets in this set decode straight to Primitive with the octet as its kind, and discriminator()
// writes that kind back, so these round-trip with no body.
bool is_primitive_octet(std::uint8_t octet) {
  return (octet >= 0x01 && octet <= 0x0D) || octet == 0x10 || octet == 0x11;
}

// A u8 equivalence kind followed by u16 element flags; decode_collection_header reads them in the
// same order.
void write_header(BufferWriter& writer, const CollectionHeader& header) {
  writer.write_u8(header.equivalence_kind);
  writer.write_u16(header.element_flags);
}

// Overloads are chosen by the type of the variant's bound field, so the wire width follows the
// declared bound type, u8 or u32; read_bound picks the same way on decode.
void write_bound(BufferWriter& writer, std::uint8_t bound) { writer.write_u8(bound); }
void write_bound(BufferWriter& writer, std::uint32_t bound) { writer.write_u32(bound); }

// Writes the body of one identifier and yields the identifier that follows it
// on the wire (the element of a sequence or array, the key of a map), or null.
struct BodyWriter {
  // Shared with the caller's loop, so every byte written here lands directly after the
  // discriminator just written for this identifier.
  BufferWriter& writer;

  using Next = std::expected<const TypeIdentifier*, EncodeError>;

  template <typename V>
  Next operator()(const V& v) const {
    // These kinds have no body; the discriminator octet alone describes them.
    if constexpr (kIsOneOf<V, None, Primitive, Unknown>) {
      return nullptr;
    } else if constexpr (kIsOneOf<V, String8Small, String8Large, String16Small, String16Large>) {
      write_bound(writer, v.bound);
      return nullptr;
    } else if constexpr (kIsOneOf<V, PlainSequenceSmall, PlainSequenceLarge>) {
      write_header(writer, v.header);
      write_bound(writer, v.bound);
      // The element follows the bound with its own discriminator, written on the caller's next
      // loop pass.
      return &*v.element;
    } else if constexpr (kIsOneOf<V, PlainArraySmall, PlainArrayLarge>) {
      write_header(writer, v.header);
      // The count goes out as u32, so a longer dimension list fails before the count is written,
      // though the header is already in the writer.
      if (v.dimensions.size() > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(EncodeError{"plain array dimensions length exceeds u32::MAX"});
      }
      writer.write_u32(static_cast<std::uint32_t>(v.dimensions.size()));
      // Small arrays write each dimension as one raw octet, large arrays as a u32. Example:
      // dimensions {2, 3} take 2 bytes after the count when small and 8 when large.
      if constexpr (std::is_same_v<V, PlainArraySmall>) {
        writer.write_bytes(v.dimensions);
      } else {
        for (std::uint32_t dimension : v.dimensions) writer.write_u32(dimension);
      }
      return &*v.element;
    } else if constexpr (kIsOneOf<V, PlainMapSmall, PlainMapLarge>) {
      write_header(writer, v.header);
      write_bound(writer, v.bound);
      // The element is written by a nested call, not through the loop, because key flags and key
      // must follow it; only the key chain is iterative, so nesting through map elements still
      // deepens the call stack.
      if (auto element = v.element->encode_into(writer); !element) return std::unexpected(element.error());
      writer.write_u16(v.key_flags);
      return &*v.key;
    } else if constexpr (std::is_same_v<V, StronglyConnectedComponent>) {
      // Both values are compared as u32, so a negative index becomes a huge number and fails.
      // Example: length 3 with index -1 compares 0xFFFFFFFF >= 3 and is rejected; a length of 0
      // rejects every index.
      if (v.scc_length < 0 || static_cast<std::uint32_t>(v.scc_index) >= static_cast<std::uint32_t>(v.scc_length)) {
        return std::unexpected(EncodeError{"SCC scc_length/scc_index invalid"});
      }
      writer.write_bytes(v.hash.bytes);
      writer.write_u32(static_cast<std::uint32_t>(v.scc_length));
      writer.write_u32(static_cast<std::uint32_t>(v.scc_index));
      return nullptr;
    } else {
      static_assert(kIsOneOf<V, EquivalenceHashMinimal, EquivalenceHashComplete>);
      writer.write_bytes(v.hash.bytes);
      return nullptr;
    }
  }
};

// Reads exactly 14 octets; on a short buffer the reader's error is passed through and nothing is
// copied.
std::expected<EquivalenceHash, DecodeError> read_hash(BufferReader& reader) {
  auto bytes = reader.read_bytes(14);
  if (!bytes) return std::unexpected(bytes.error());
  EquivalenceHash hash;
  std::copy(bytes->begin(), bytes->end(), hash.bytes.begin());
  return hash;
}

template <typename Bound>
std::expected<Bound, DecodeError> read_bound(BufferReader& reader) {
  if constexpr (std::is_same_v<Bound, std::uint8_t>) {
    return reader.read_u8();
  } else {
    return reader.read_u32();
  }
}

template <typename V>
std::expected<TypeIdentifier, DecodeError> read_string(BufferReader& reader) {
  // decltype(V::bound) selects the u8 or u32 read that matches write_bound for this variant.
  auto bound = read_bound<decltype(V::bound)>(reader);
  if (!bound) return std::unexpected(bound.error());
  return TypeIdentifier(V{*bound});
}

// What sequences and maps start with: the collection header, the bound and
// the element type.
template <typename V>
std::expected<V, DecodeError> read_bounded_collection(BufferReader& reader, std::uint32_t depth) {
  V v;
  auto header = decode_collection_header(reader);
  if (!header) return std::unexpected(header.error());
  v.header = *header;
  auto bound = read_bound<decltype(V::bound)>(reader);
  if (!bound) return std::unexpected(bound.error());
  v.bound = *bound;
  // The element is decoded one level deeper, so every nested collection counts toward
  // kMaxNestingLevels.
  auto element = TypeIdentifier::decode_with_depth(reader, depth + 1);
  if (!element) return std::unexpected(element.error());
  v.element = std::move(*element);
  return v;
}

template <typename V>
std::expected<TypeIdentifier, DecodeError> read_sequence(BufferReader& reader, std::uint32_t depth) {
  auto v = read_bounded_collection<V>(reader, depth);
  if (!v) return std::unexpected(v.error());
  return TypeIdentifier(std::move(*v));
}

template <typename V>
std::expected<TypeIdentifier, DecodeError> read_array(BufferReader& reader, std::uint32_t depth) {
  V v;
  auto header = decode_collection_header(reader);
  if (!header) return std::unexpected(header.error());
  v.header = *header;
  auto count = reader.read_u32();
  if (!count) return std::unexpected(count.error());
  if constexpr (std::is_same_v<V, PlainArraySmall>) {
    // Each small dimension is one octet, so all count octets are read in one call; a count beyond
    // the remaining input fails inside read_bytes.
    auto dimensions = reader.read_bytes(*count);
    if (!dimensions) return std::unexpected(dimensions.error());
    v.dimensions.assign(dimensions->begin(), dimensions->end());
  } else {
    // remaining() / 4 is the most u32 values the rest of the input can hold, and it is passed to
    // reserve_bounded next to the count read from the wire.
    trellic_foundation::reserve_bounded(v.dimensions, *count, reader.remaining() / 4);
    for (std::uint32_t i = 0; i < *count; ++i) {
      auto dimension = reader.read_u32();
      if (!dimension) return std::unexpected(dimension.error());
      v.dimensions.push_back(*dimension);
    }
  }
  auto element = TypeIdentifier::decode_with_depth(reader, depth + 1);
  if (!element) return std::unexpected(element.error());
  v.element = std::move(*element);
  return TypeIdentifier(std::move(v));
}

template <typename V>
std::expected<TypeIdentifier, DecodeError> read_map(BufferReader& reader, std::uint32_t depth) {
  auto v = read_bounded_collection<V>(reader, depth);
  if (!v) return std::unexpected(v.error());
  // After the element, the order matches BodyWriter: key flags, then the key identifier.
  auto key_flags = reader.read_u16();
  if (!key_flags) return std::unexpected(key_flags.error());
  v->key_flags = *key_flags;
  auto key = TypeIdentifier::decode_with_depth(reader, depth + 1);
  if (!key) return std::unexpected(key.error());
  v->key = std::move(*key);
  return TypeIdentifier(std::move(*v));
}

}  // namespace

// The octet written before each body; for Primitive and Unknown it is the stored octet itself, so
// decoding and re-encoding keeps the same first byte.
std::uint8_t TypeIdentifier::discriminator() const {
  return std::visit(
      [](const auto& v) -> std::uint8_t {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, None>) return kDiscriminatorNone;
        if constexpr (std::is_same_v<V, Primitive>) return static_cast<std::uint8_t>(v.kind);
        if constexpr (std::is_same_v<V, String8Small>) return kDiscriminatorString8Small;
        if constexpr (std::is_same_v<V, String8Large>) return kDiscriminatorString8Large;
        if constexpr (std::is_same_v<V, String16Small>) return kDiscriminatorString16Small;
        if constexpr (std::is_same_v<V, String16Large>) return kDiscriminatorString16Large;
        if constexpr (std::is_same_v<V, PlainSequenceSmall>) return kDiscriminatorPlainSequenceSmall;
        if constexpr (std::is_same_v<V, PlainSequenceLarge>) return kDiscriminatorPlainSequenceLarge;
        if constexpr (std::is_same_v<V, PlainArraySmall>) return kDiscriminatorPlainArraySmall;
        if constexpr (std::is_same_v<V, PlainArrayLarge>) return kDiscriminatorPlainArrayLarge;
        if constexpr (std::is_same_v<V, PlainMapSmall>) return kDiscriminatorPlainMapSmall;
        if constexpr (std::is_same_v<V, PlainMapLarge>) return kDiscriminatorPlainMapLarge;
        if constexpr (std::is_same_v<V, StronglyConnectedComponent>) return kDiscriminatorStronglyConnectedComponent;
        if constexpr (std::is_same_v<V, EquivalenceHashMinimal>) return kDiscriminatorEquivalenceHashMinimal;
        if constexpr (std::is_same_v<V, EquivalenceHashComplete>) return kDiscriminatorEquivalenceHashComplete;
        if constexpr (std::is_same_v<V, Unknown>) return v.octet;
      },
      variant_);
}

std::expected<void, EncodeError> TypeIdentifier::encode_into(BufferWriter& writer) const {
  // Element and key identifiers follow in a loop, so a long chain of plain
  // collections does not deepen the stack.
  const TypeIdentifier* current = this;
  while (current != nullptr) {
    writer.write_u8(current->discriminator());
    auto next = std::visit(BodyWriter{writer}, current->variant_);
    // A body error returns at once, leaving the octets already written for earlier identifiers in
    // the writer.
    if (!next) return std::unexpected(next.error());
    current = *next;
  }
  return {};
}

std::expected<TypeIdentifier, DecodeError> TypeIdentifier::decode_with_depth(BufferReader& reader,
                                                                            std::uint32_t depth) {
  // Checked before reading, so an over-deep identifier fails without consuming its octet;
  // top-level callers start at depth 0.
  if (depth >= kMaxNestingLevels) {
    return std::unexpected(DecodeError::limit_exceeded(kMaxNestingLevels, 0, reader.position()));
  }
  auto octet = reader.read_u8();
  if (!octet) return std::unexpected(octet.error());
  // Primitive octets are tested before the switch, so they never reach its cases.
  if (is_primitive_octet(*octet)) return TypeIdentifier(Primitive{static_cast<PrimitiveKind>(*octet)});
  switch (*octet) {
    case kDiscriminatorNone: return TypeIdentifier();
    case kDiscriminatorString8Small: return read_string<String8Small>(reader);
    case kDiscriminatorString8Large: return read_string<String8Large>(reader);
    case kDiscriminatorString16Small: return read_string<String16Small>(reader);
    case kDiscriminatorString16Large: return read_string<String16Large>(reader);
    case kDiscriminatorPlainSequenceSmall: return read_sequence<PlainSequenceSmall>(reader, depth);
    case kDiscriminatorPlainSequenceLarge: return read_sequence<PlainSequenceLarge>(reader, depth);
    case kDiscriminatorPlainArraySmall: return read_array<PlainArraySmall>(reader, depth);
    case kDiscriminatorPlainArrayLarge: return read_array<PlainArrayLarge>(reader, depth);
    case kDiscriminatorPlainMapSmall: return read_map<PlainMapSmall>(reader, depth);
    case kDiscriminatorPlainMapLarge: return read_map<PlainMapLarge>(reader, depth);
    // Length and index are read as u32 and cast to i32 without checks here; BodyWriter validates
    // them only when encoding.
    case kDiscriminatorStronglyConnectedComponent: {
      auto hash = read_hash(reader);
      if (!hash) return std::unexpected(hash.error());
      auto length = reader.read_u32();
      if (!length) return std::unexpected(length.error());
      auto index = reader.read_u32();
      if (!index) return std::unexpected(index.error());
      return TypeIdentifier(StronglyConnectedComponent{*hash, static_cast<std::int32_t>(*length),
                                                       static_cast<std::int32_t>(*index)});
    }
    case kDiscriminatorEquivalenceHashMinimal:
    case kDiscriminatorEquivalenceHashComplete: {
      auto hash = read_hash(reader);
      if (!hash) return std::unexpected(hash.error());
      if (*octet == kDiscriminatorEquivalenceHashMinimal) return TypeIdentifier(EquivalenceHashMinimal{*hash});
      return TypeIdentifier(EquivalenceHashComplete{*hash});
    }
    // An unrecognised octet becomes Unknown and only that octet is consumed; discriminator()
    // writes the same octet back on encode.
    default: return TypeIdentifier(Unknown{*octet});
  }
}

// Mirrors write_header: a u8 kind, then u16 flags.
std::expected<CollectionHeader, DecodeError> decode_collection_header(BufferReader& reader) {
  auto kind = reader.read_u8();
  if (!kind) return std::unexpected(kind.error());
  auto flags = reader.read_u16();
  if (!flags) return std::unexpected(flags.error());
  return CollectionHeader{*kind, *flags};
}

}  // namespace trellic_types::type_identifier
