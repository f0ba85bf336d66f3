/*
 * Builds sample type objects by value, so each caller gets fresh copies it may change. A few
 * helpers make the annotation and detail parts that the complete samples share, the two sample
 * lists are then wrapped into the type-object envelope, minimal forms first, and nothing is cached
 * between calls.
 */
#pragma once

// Type objects of every kind, minimal and complete, with every optional part
// present somewhere, for round trips and truncation loops.

#include <vector>

#include "trellic/types/type_object/type_object.hpp"
#include "trellic/types/testing/test_support.hpp"

namespace trellic_types::testing {

namespace ti = trellic_types::type_identifier;
namespace common = trellic_types::type_object::common;
namespace minimal = trellic_types::type_object::minimal;
namespace complete = trellic_types::type_object::complete;

// Two entries: one under a complete-hash identifier whose second nested entry has empty bytes, and
// one under None with nothing in it, so that both filled and empty lists get encoded.
inline common::AppliedAnnotationSeq sample_custom_annotations() {
  return std::vector<common::AppliedAnnotation>{
      {ti::EquivalenceHashComplete{hash_of(0x40)}, {{{1, 2, 3, 4}, {9, 8, 7}}, {{5, 6, 7, 8}, {}}}},
      {ti::None{}, {}},
  };
}

// Fills all five parts with non-empty text or bytes; the collection element with no annotations in
// complete_samples covers the empty case.
inline common::AppliedBuiltinMemberAnnotations sample_member_annotations() {
  return {"m/s", common::Bytes{0, 1}, common::Bytes{0xFF}, "id", "tail"};
}

// Every detail gets the same verbatim annotation and custom annotations; only the name passed in
// differs between samples.
inline common::CompleteTypeDetail sample_detail(const char* name) {
  return {{common::AppliedVerbatimAnnotation{common::VerbatimPlacement::from_text("BEGIN_FILE"), "c", "// x"}},
          sample_custom_annotations(),
          name};
}

inline common::CompleteMemberDetail sample_member_detail(const char* name) {
  return {name, sample_member_annotations(), sample_custom_annotations()};
}

// The int32 and string identifiers are shared by most samples, so primitive and string element
// paths recur across kinds.
inline std::vector<type_object::MinimalTypeObject> minimal_samples() {
  const ti::TypeIdentifier int32 = ti::Primitive{ti::PrimitiveKind::Int32};
  const ti::TypeIdentifier string = ti::String8Small{20};
  // Twelve objects: the struct, array and union kinds appear with varying contents, for instance
  // one struct names None in its second field and the other a minimal hash, and one array has
  // empty dimensions.
  return {
      {minimal::MinimalAliasType{1, 2, ti::PlainSequenceSmall{{0xF1, 0}, 10, int32}}},
      {minimal::MinimalAnnotationType{3, {{7, 1, int32, "value", {1, 2, 3}}, {8, 0, string, "", {}}}}},
      {minimal::MinimalStructType{0x0001, ti::None{}, {{1, 0, int32, {0xA1, 0xA2, 0xA3, 0xA4}}}}},
      {minimal::MinimalStructType{0x0004, ti::EquivalenceHashMinimal{hash_of(1)},
                                  {{1, 0x0008, string, {1, 1, 1, 1}}, {2, 0, int32, {2, 2, 2, 2}}}}},
      {minimal::MinimalUnionType{0, 1, ti::None{}, {{{1, 0, int32, {1, -2, 3}}, {5, 5, 5, 5}}}}},
      {minimal::MinimalBitsetType{2, {{0, 1, 3, 0x02, {1, 2, 3, 4}}, {3, 0, 5, 0x06, {4, 3, 2, 1}}}}},
      {minimal::MinimalSequenceType{1, 100, 2, string}},
      {minimal::MinimalArrayType{1, {3, 4}, 2, int32}},
      {minimal::MinimalArrayType{0, {}, 0, int32}},
      {minimal::MinimalMapType{1, 16, 2, string, 3, int32}},
      {minimal::MinimalEnumeratedType{0, 32, {{-1, 1, {9, 9, 9, 9}}, {7, 0, {8, 8, 8, 8}}}}},
      {minimal::MinimalBitmaskType{0, 8, {{0, 0, {1, 0, 0, 0}}, {7, 1, {2, 0, 0, 0}}}}},
  };
}

// Eleven objects, one of each kind except two structs.
inline std::vector<type_object::CompleteTypeObject> complete_samples() {
  const ti::TypeIdentifier int32 = ti::Primitive{ti::PrimitiveKind::Int32};
  // The bound of 300 is larger than any octet value.
  const ti::TypeIdentifier string = ti::String8Large{300};
  const complete::CompleteCollectionElement element{2, int32, sample_member_annotations(), sample_custom_annotations()};
  // No annotations and nullopt, as opposed to the element above, so both the present and absent
  // forms of these optional parts are encoded.
  const complete::CompleteCollectionElement plain_element{0, string, {}, std::nullopt};
  return {
      {complete::CompleteAliasType{1, sample_detail("A"), {2, int32, sample_member_annotations(), std::nullopt}}},
      {complete::CompleteAnnotationType{3, sample_detail("Ann"), {{7, 1, int32, "value", {1, 2, 3}}}}},
      {complete::CompleteStructType{0x0001, {ti::None{}, {{}, std::nullopt, "S"}}, {{1, 0, int32, {"x", {}, std::nullopt}}}}},
      {complete::CompleteStructType{0x0004,
                                    {ti::EquivalenceHashComplete{hash_of(2)}, sample_detail("Derived")},
                                    {{1, 0x0008, string, sample_member_detail("name")},
                                     {2, 0, int32, sample_member_detail("count")}}}},
      {complete::CompleteUnionType{0, sample_detail("U"),
                                   {1, int32, {{common::AppliedVerbatimAnnotation{
                                                  common::VerbatimPlacement::from_text("other"), "", ""}}},
                                    sample_custom_annotations()},
                                   {{{1, 0, string, {1, 2}}, sample_member_detail("a")},
                                    {{2, 0, int32, {}}, sample_member_detail("b")}}}},
      {complete::CompleteBitsetType{2, sample_detail("B"), {{0, 1, 3, 0x02, sample_member_detail("f")}}}},
      {complete::CompleteSequenceType{1, 0x01020304, sample_detail("Seq"), element}},
      {complete::CompleteArrayType{1, {3, 4}, sample_detail("Arr"), plain_element}},
      {complete::CompleteMapType{1, 16, sample_detail("M"), plain_element, element}},
      {complete::CompleteEnumeratedType{1, 16, sample_detail("E"),
                                        {{-5, 0, sample_member_detail("lo")}, {5, 1, sample_member_detail("hi")}}}},
      {complete::CompleteBitmaskType{0, 8, sample_detail("Mask"), {{3, 0, sample_member_detail("bit")}}}},
  };
}

// Both forms of every sample behind their envelope.
inline std::vector<type_object::TypeObject> all_samples() {
  // Twelve minimal objects followed by eleven complete ones, twenty-three in all, each copied into
  // its own envelope.
  std::vector<type_object::TypeObject> all;
  for (auto& object : minimal_samples()) all.push_back({object});
  for (auto& object : complete_samples()) all.push_back({object});
  return all;
}

}  // namespace trellic_types::testing
