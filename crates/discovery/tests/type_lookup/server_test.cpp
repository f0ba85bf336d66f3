/*
 * Tests the type lookup server's getTypes and getTypeDependencies handlers against a small
 * registry of minimal and complete type objects. handle_get_types returns the stored object for
 * each hashed identifier found in the map of its own kind, in request order.
 * handle_get_type_dependencies walks member identifiers transitively and lists each dependency
 * once with its encoded size. It pages that list, using an eight-octet little-endian index as the
 * continuation point. The constructor takes the page size, 100 by default, and a size of zero ends
 * the process.
 */
#include "trellic/discovery/type_lookup/server.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "trellic/discovery/testing/type_lookup/type_lookup_fixtures.hpp"
#include "trellic/types/testing/type_object_samples.hpp"

namespace trellic_discovery::type_lookup::server {
namespace {

using namespace trellic_discovery::type_lookup::testing;
using trellic_types::testing::complete_samples;
using trellic_types::testing::hash_of;
using trellic_types::type_information::TypeIdentifierWithSize;
using trellic_types::type_lookup::ContinuationPoint;
using trellic_types::type_object::TypeObject;

// Length of the object's little-endian encoding, which is the size the server reports for a
// registered dependency.
std::uint32_t size_of(const TypeObject& object) {
  const auto bytes = object.to_bytes_le();
  EXPECT_TRUE(bytes.has_value());
  return static_cast<std::uint32_t>(bytes->size());
}

// Encodes index as eight little-endian octets, so 100 becomes {100, 0, 0, 0, 0, 0, 0, 0}, the form
// of the server's continuation points.
Bytes index_bytes(std::uint64_t index) {
  Bytes bytes(8);
  for (std::size_t i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(index >> (8 * i));
  return bytes;
}

// A depends on B, C and a primitive; B on the unregistered D; E on B; F on a
// type whose object does not encode. C is stored only as a complete object.
class TypeLookupServerTest : public ::testing::Test {
 protected:
  const ti::EquivalenceHash a = hash_of(0x10), b = hash_of(0x20), c = hash_of(0x30), d = hash_of(0x40),
                           e = hash_of(0x50), f = hash_of(0x60), broken = hash_of(0x70), missing = hash_of(0x80);
  const ti::TypeIdentifier int32 = ti::Primitive{ti::PrimitiveKind::Int32};

  TypeLookupServerTest() {
    server.registry.minimal[a] = struct_of({minimal_id(b), complete_id(c), int32});
    server.registry.minimal[b] = struct_of({minimal_id(d)});
    server.registry.complete[c] = complete_samples().at(2);
    server.registry.minimal[e] = struct_of({minimal_id(b)});
    server.registry.minimal[f] = struct_of({minimal_id(broken)});
    server.registry.minimal[broken] = struct_of({ti::StronglyConnectedComponent{missing, 1, 5}});
  }

  TypeObject minimal_object(const ti::EquivalenceHash& hash) const { return {server.registry.minimal.at(hash)}; }
  TypeObject complete_object(const ti::EquivalenceHash& hash) const { return {server.registry.complete.at(hash)}; }

  TypeLookupServer server;
};

TEST_F(TypeLookupServerTest, GetTypesAnswersFoundHashesInRequestOrder) {
  struct Case {
    std::string name;
    std::vector<ti::TypeIdentifier> ids;
    std::vector<TypeObject> expected;
  };
  // Plain identifiers such as int32 are skipped, and a hash is looked up only in the map matching
  // its identifier's kind, so complete_id(a) and minimal_id(c) find nothing.
  const std::vector<Case> cases = {
      {"minimal hash", {minimal_id(a)}, {minimal_object(a)}},
      {"complete hash", {complete_id(c)}, {complete_object(c)}},
      {"request order, repeats kept", {minimal_id(b), int32, minimal_id(a), minimal_id(b)},
       {minimal_object(b), minimal_object(a), minimal_object(b)}},
      {"each kind looks only in its own map", {complete_id(a), minimal_id(c)}, {}},
      {"unknown hash and plain identifiers", {minimal_id(missing), int32, ti::String8Small{20}}, {}},
      {"no identifiers", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(server.handle_get_types(GetTypesRequest{c.ids}).types, c.expected);
  }
  // A server with an empty registry answers with no types at all.
  EXPECT_TRUE(TypeLookupServer().handle_get_types(GetTypesRequest{{minimal_id(a)}}).types.empty());
}

TEST_F(TypeLookupServerTest, DependenciesAreListedOnceInHashOrderWithTheirSizes) {
  const TypeIdentifierWithSize dep_b{minimal_id(b), size_of(minimal_object(b))};
  // c appears under a minimal identifier although a refers to it by a complete one, and its size
  // is that of its complete object.
  const TypeIdentifierWithSize dep_c{minimal_id(c), size_of(complete_object(c))};
  // d is unregistered, so it appears with size 0.
  const TypeIdentifierWithSize dep_d{minimal_id(d), 0};
  struct Case {
    std::string name;
    std::vector<ti::TypeIdentifier> ids;
    std::vector<TypeIdentifierWithSize> expected;
  };
  // A complete identifier of e still yields b and d, though e is stored only as a minimal object.
  // For f, broken appears with size 0, while the reference to missing inside broken adds no entry.
  // The requested identifiers themselves are not listed.
  const std::vector<Case> cases = {
      {"transitive, complete-only object under a minimal identifier, unknown object of size 0",
       {minimal_id(a)}, {dep_b, dep_c, dep_d}},
      {"shared dependencies listed once", {minimal_id(e), minimal_id(a)}, {dep_b, dep_c, dep_d}},
      {"complete identifier of a type", {complete_id(e)}, {dep_b, dep_d}},
      {"object that does not encode has size 0", {minimal_id(f)}, {{minimal_id(broken), 0}}},
      {"plain identifiers and unknown hashes", {int32, minimal_id(missing), minimal_id(d)}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = server.handle_get_type_dependencies(GetTypeDependenciesRequest{c.ids, {}});
    EXPECT_EQ(reply.dependent_typeids, c.expected);
    // No case here fills a page, so every reply has an empty continuation point.
    EXPECT_TRUE(reply.continuation_point.bytes.empty());
  }
  EXPECT_TRUE(TypeLookupServer().handle_get_type_dependencies(GetTypeDependenciesRequest{{minimal_id(a)}, {}})
                  .dependent_typeids.empty());
}

TEST(TypeLookupServerPaging, PagesFollowTheContinuationPoint) {
  TypeLookupServer server;
  std::vector<ti::TypeIdentifier> members;
  // Declared in reverse so that the reply's hash order is visibly its own.
  for (std::uint32_t i = 250; i-- > 0;) members.push_back(minimal_id(numbered_hash(i)));
  const ti::EquivalenceHash root = hash_of(0xF0);
  // Root has 250 unregistered dependencies, each reported with size 0, spanning pages of 100, 100
  // and 50 entries.
  server.registry.minimal[root] = struct_of(members);

  struct Case {
    std::string name;
    Bytes continuation_point;
    std::uint32_t first, count;
    Bytes next;
  };
  // The continuation point holds the index of the next entry and is empty after the last page. An
  // index at or beyond 250 yields nothing, fewer than eight octets restart at 0, and octets past
  // the eighth are ignored.
  const std::vector<Case> cases = {
      {"first page", {}, 0, 100, index_bytes(100)},
      {"second page", index_bytes(100), 100, 100, index_bytes(200)},
      {"last page", index_bytes(200), 200, 50, {}},
      {"at the end", index_bytes(250), 0, 0, {}},
      {"far beyond the end", index_bytes(~std::uint64_t{0}), 0, 0, {}},
      {"shorter than eight octets starts at 0", {0xC8, 0, 0, 0, 0, 0, 0}, 0, 100, index_bytes(100)},
      {"octets after the eighth are ignored", [] {
         Bytes bytes = index_bytes(200);
         bytes.insert(bytes.end(), {1, 2, 3});
         return bytes;
       }(), 200, 50, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply =
        server.handle_get_type_dependencies(GetTypeDependenciesRequest{{minimal_id(root)}, {c.continuation_point}});
    ASSERT_EQ(reply.dependent_typeids.size(), c.count);
    for (std::uint32_t i = 0; i < c.count; ++i) {
      EXPECT_EQ(reply.dependent_typeids[i], (TypeIdentifierWithSize{minimal_id(numbered_hash(c.first + i)), 0}));
    }
    EXPECT_EQ(reply.continuation_point.bytes, c.next);
  }

  // With a page size of 3, the first page holds three entries and its continuation point names
  // index 3.
  TypeLookupServer small_pages(3);
  small_pages.registry = server.registry;
  const auto reply = small_pages.handle_get_type_dependencies(GetTypeDependenciesRequest{{minimal_id(root)}, {}});
  EXPECT_EQ(reply.dependent_typeids.size(), 3u);
  EXPECT_EQ(reply.continuation_point.bytes, index_bytes(3));

  // Constructing a server with a page size of zero ends the process with a message mentioning the
  // page size.
  EXPECT_DEATH(TypeLookupServer{0}, "page size");
}

}  // namespace
}  // namespace trellic_discovery::type_lookup::server
