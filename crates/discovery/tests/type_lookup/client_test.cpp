/*
 * Tests how the type lookup client matches replies to outstanding requests. The fixture queues
 * request ids 1 to 3 and registers one callable per id in pending. handle_reply passes a reply to
 * the callable for its id, then removes that id from both request_queue and pending. It returns
 * false for ids it no longer holds or never held. handle_reply_data must read the DATA payload as
 * a getTypes reply or fail with MalformedReply, and the writer sequence number serves as the
 * request id.
 */
#include "trellic/discovery/type_lookup/client.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "trellic/discovery/testing/type_lookup/type_lookup_fixtures.hpp"
#include "trellic/types/testing/test_support.hpp"

namespace trellic_discovery::type_lookup::client {
namespace {

using namespace trellic_discovery::type_lookup::testing;
using trellic_types::testing::hash_of;

// A client with requests 1, 2 and 3 outstanding; each callable records the
// reply it receives and holds a token whose count shows it still exists.
class TypeLookupClientTest : public ::testing::Test {
 protected:
  TypeLookupClientTest() {
    for (RequestId id = 1; id <= 3; ++id) {
      client.request_queue.push_back(id);
      // Each callable captures a copy of token, so use_count starts at 4 with three callables, and
      // every destroyed callable lowers it by one.
      client.pending.emplace(id, [this, id, held = token](TypeLookupReply reply) { received[id] = std::move(reply); });
    }
  }

  std::shared_ptr<int> token = std::make_shared<int>(0);
  std::map<RequestId, TypeLookupReply> received;
  TypeLookupClient client;
};

TEST_F(TypeLookupClientTest, ReplyReachesItsRequestOnce) {
  const GetTypesReply types{{{struct_of({minimal_id(hash_of(1))})}}};
  EXPECT_TRUE(client.handle_reply(2, types));
  EXPECT_EQ(received.size(), 1u);
  EXPECT_TRUE(received.at(2) == TypeLookupReply{types});
  EXPECT_EQ(client.request_queue, (std::deque<RequestId>{1, 3}));
  EXPECT_EQ(client.pending.size(), 2u);
  EXPECT_EQ(token.use_count(), 3);  // the answered callable is gone

  // A second reply to an id already answered and a reply to an id never queued both return false
  // and reach no callable, whatever the reply kind.
  EXPECT_FALSE(client.handle_reply(2, GetTypeDependenciesReply{}));
  EXPECT_FALSE(client.handle_reply(99, types));
  EXPECT_EQ(received.size(), 1u);
  EXPECT_EQ(client.request_queue, (std::deque<RequestId>{1, 3}));
}

TEST_F(TypeLookupClientTest, ReplyDataIsReadAsGetTypesReply) {
  const GetTypesReply types{{{struct_of({ti::Primitive{ti::PrimitiveKind::Int32}})}}};
  trellic_cdr::buffer::BufferWriter writer(true);
  ASSERT_TRUE(types.encode_into(writer).has_value());
  const Bytes record = writer.take_bytes();
  // Prefixing the record with this four-octet encapsulation header gives the framed form; the bare
  // record case shows the header may also be absent.
  Bytes encapsulated{0x00, 0x01, 0x00, 0x00};
  encapsulated.insert(encapsulated.end(), record.begin(), record.end());
  trellic_cdr::buffer::BufferWriter dependencies_writer(true);
  const GetTypeDependenciesReply dependencies{{{ti::Primitive{ti::PrimitiveKind::Int32}, 0}}, {}};
  ASSERT_TRUE(dependencies.encode_into(dependencies_writer).has_value());
  Bytes unknown_envelope = record;
  // Overwriting one octet of the encoded record gives a payload that no longer decodes as a
  // getTypes reply.
  unknown_envelope[4] = 0xF3;

  struct Case {
    const char* name;
    Bytes payload;
    std::int64_t writer_sn;
    std::optional<bool> handled;  // none: the payload is no getTypes reply
  };
  // Cases run in order against one client: sequence number 7 matches no request and returns false,
  // then 1 and 3 are answered, which leaves only 2 queued.
  const std::vector<Case> cases = {
      {"unknown envelope octet", unknown_envelope, 1, std::nullopt},
      {"empty payload", {}, 1, std::nullopt},
      {"dependencies reply is not read", dependencies_writer.take_bytes(), 1, std::nullopt},
      {"no outstanding request", encapsulated, 7, false},
      {"encapsulated", encapsulated, 1, true},
      {"bare record", record, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto handled = client.handle_reply_data(data_with_payload(c.payload, c.writer_sn));
    ASSERT_EQ(handled.has_value(), c.handled.has_value());
    if (handled) {
      EXPECT_EQ(*handled, *c.handled);
      if (*handled) {
        EXPECT_TRUE(received.at(static_cast<RequestId>(c.writer_sn)) == TypeLookupReply{types});
      }
    } else {
      EXPECT_EQ(handled.error(), TypeLookupError::MalformedReply);
    }
  }
  EXPECT_EQ(client.request_queue, std::deque<RequestId>{2});
}

}  // namespace
}  // namespace trellic_discovery::type_lookup::client
