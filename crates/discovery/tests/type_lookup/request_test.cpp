/*
 * Drives decode_request with a table of payloads built by request_payload and checks which
 * request, if any, each one yields. A payload of identifiers with no continuation point decodes as
 * a GetTypesRequest. With a continuation point, even an empty one, it decodes as a
 * GetTypeDependenciesRequest. Wrong counts, identifiers nested too deep, continuation points over
 * 32 octets or cut short, and empty or header-only payloads yield no request. Trailing zero
 * padding and a missing encapsulation header are both accepted.
 */
#include "trellic/discovery/type_lookup/request.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "trellic/discovery/testing/type_lookup/type_lookup_fixtures.hpp"

namespace trellic_discovery::type_lookup {
namespace {

using namespace testing;
using trellic_types::testing::hash_of;
using trellic_types::type_lookup::ContinuationPoint;

// Wraps Int32 in the given number of PlainSequenceSmall layers, each with bound 10; seventeen
// layers are rejected as nested too deep.
ti::TypeIdentifier nested_sequence(int levels) {
  ti::TypeIdentifier id = ti::Primitive{ti::PrimitiveKind::Int32};
  for (int i = 0; i < levels; ++i) id = ti::PlainSequenceSmall{{0xF1, 0}, 10, id};
  return id;
}

// Appends pad zero octets after an encoded request, which the decoder must tolerate.
Bytes padded(Bytes bytes, std::size_t pad) {
  bytes.insert(bytes.end(), pad, 0x00);
  return bytes;
}

struct Case {
  std::string name;
  Bytes payload;
  std::optional<TypeLookupRequest> expected;  // none: the payload is no request
};

TEST(TypeLookupRequest, KindIsDecidedByTheContinuationPoint) {
  const ti::TypeIdentifier a = minimal_id(hash_of(0x10));
  const ti::TypeIdentifier int32 = ti::Primitive{ti::PrimitiveKind::Int32};
  const Bytes page_two{100, 0, 0, 0, 0, 0, 0, 0};
  // Starts from a valid 32-octet point, then raises its length word to 33, one octet over the
  // limit.
  Bytes too_long_point = request_payload({a}, Bytes(32, 1));
  too_long_point[4 + 4 + 15 + 1] = 33;  // the length word after the identifier and its padding
  Bytes cut_point = request_payload({a}, page_two);
  // Dropping the final octet leaves the eight-octet point one octet short of its stated length.
  cut_point.resize(cut_point.size() - 1);
  const std::vector<Case> cases = {
      {"getTypes", request_payload({a, int32}), GetTypesRequest{{a, int32}}},
      {"getTypes without encapsulation header", request_payload({a}, std::nullopt, true), GetTypesRequest{{a}}},
      {"empty getTypes", request_payload({}), GetTypesRequest{}},
      {"getTypes with payload padding", padded(request_payload({int32}), 3), GetTypesRequest{{int32}}},
      {"dependencies with empty continuation point", request_payload({a}, Bytes{}),
       GetTypeDependenciesRequest{{a}, {}}},
      {"dependencies after an unaligned identifier", request_payload({int32}, page_two),
       GetTypeDependenciesRequest{{int32}, ContinuationPoint{page_two}}},
      {"dependencies with a 32-octet continuation point", request_payload({a}, Bytes(32, 9)),
       GetTypeDependenciesRequest{{a}, ContinuationPoint{Bytes(32, 9)}}},
      {"empty payload", {}, std::nullopt},
      {"encapsulation header only", {0x00, 0x01, 0x00, 0x00}, std::nullopt},
      {"fewer identifiers than counted", [&] {
         Bytes bytes = request_payload({a, a});
         // Raises the identifier count to 3 while only two identifiers follow.
         bytes[4] = 3;
         return bytes;
       }(), std::nullopt},
      {"count far beyond the input", {0x00, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xF1}, std::nullopt},
      {"identifier nested too deep", request_payload({nested_sequence(17)}), std::nullopt},
      {"continuation point longer than 32 octets", too_long_point, std::nullopt},
      {"continuation point cut short", cut_point, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decode_request(c.payload);
    ASSERT_EQ(decoded.has_value(), c.expected.has_value());
    if (decoded) {
      EXPECT_TRUE(*decoded == *c.expected);
    }
  }
}

}  // namespace
}  // namespace trellic_discovery::type_lookup
