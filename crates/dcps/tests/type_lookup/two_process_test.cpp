// The TypeLookup service between two processes: a serving participant in a
// process of its own (serving_participant.cpp) registers the served types; a
// participant in this process finds it by its beacons and asks it for types
// through its user socket, and a plain socket asks it for dependencies, whose
// replies the participant's client does not read. Runs inside a network
// namespace of its own.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "trellic/dcps/runtime/runtime.hpp"
#include "trellic/dcps/testing/runtime_probe.hpp"
#include "trellic/testing/eventually.hpp"
#include "served_types.hpp"
#include "trellic/discovery/builtin_entity_ids.hpp"
#include "trellic/rtps/wire/datagram.hpp"
#include "trellic/rtps/wire/message_builder.hpp"
#include "trellic/recorder-bridge/testing/background_program.hpp"

namespace {

using namespace std::chrono_literals;
using namespace trellic_dcps::type_lookup_testing;
using trellic_dcps::runtime::DcpsRuntime;
using trellic_dcps::runtime::RuntimeProbe;
using trellic_dcps::runtime::TypeLookupClient;
using trellic_testing::eventually;
using trellic_discovery::type_lookup::client::TypeLookupReply;
using trellic_discovery::type_lookup::testing::complete_id;
using trellic_discovery::type_lookup::testing::data_with_payload;
using trellic_discovery::type_lookup::testing::request_payload;
using trellic_recorder_bridge::testing::BackgroundProgram;
using trellic_rtps::wire_types::GuidPrefix;
using trellic_rtps::wire_types::Locator;
using trellic_types::type_lookup::GetTypeDependenciesReply;
using trellic_types::type_lookup::GetTypesReply;
using trellic_types::type_object::TypeObject;
using trellic_types::type_information::TypeIdentifierWithSize;
using trellic_transport_udp::udp_transport::UdpTransport;
namespace ids = trellic_discovery::builtin_entity_ids;
using Bytes = std::vector<std::uint8_t>;

// The plain DependencyAsker socket also sends its requests under this prefix, so the serving
// participant takes them as coming from the same participant as the runtime's own requests; each
// test still gets its reply on the socket it asked from.
const GuidPrefix kAskingPrefix{{0xA5, 0x4B, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}};

// One datagram under `prefix` carrying one request DATA.
Bytes request_datagram(const GuidPrefix& prefix, const std::vector<ti::TypeIdentifier>& type_ids,
                       const std::optional<Bytes>& continuation_point, std::int64_t sequence_number) {
  // The 65'000-octet bound is what makes try_append refuse an oversized request; throwing then
  // ends the test with an error rather than sending a datagram that lacks the request.
  trellic_rtps::message_builder::MessageBuilder builder(65'000, nullptr, trellic_rtps::wire_types::kTrellicVendorId,
                                                        prefix);
  const auto data = data_with_payload(request_payload(type_ids, continuation_point), sequence_number);
  // value() throws when the DATA body cannot be written, so a malformed request never reaches the
  // socket.
  const auto written = data.write_body(true).value();
  if (!builder.try_append(trellic_rtps::submessages::kIdData, written.flags, written.body)) {
    throw std::runtime_error("request does not fit a datagram");
  }
  // finish consumes the builder; value() throws on failure, as above.
  return std::move(builder).finish().value().bytes;
}

// The least significant octet comes first: 100 becomes {100, 0, 0, 0, 0, 0, 0, 0}. The paging test
// uses this as the continuation point, the index of the first dependency still to send.
Bytes little_endian_u64(std::uint64_t value) {
  Bytes bytes;
  for (int shift = 0; shift < 64; shift += 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
  return bytes;
}

// Dependency replies carry each object's encoded size, so expected sizes are taken by encoding the
// same objects that served_registry gives the serving process.
std::uint32_t encoded_size(const TypeObject& object) {
  return static_cast<std::uint32_t>(object.to_bytes_le().value().size());
}

// The serialized payload a dependency reply travels in.
Bytes dependency_reply_payload(const GetTypeDependenciesReply& reply) {
  // EXPECT_TRUE rather than ASSERT_TRUE because this helper returns a value; a failed encode marks
  // the test failed and still yields bytes to compare.
  trellic_cdr::buffer::BufferWriter writer(true);
  EXPECT_TRUE(reply.encode_into(writer).has_value());
  // A four-octet header precedes the encoded reply; the tests compare whole payloads, so header
  // and body must both match octet for octet.
  Bytes payload{0x00, 0x01, 0x00, 0x00};
  for (std::uint8_t octet : writer.take_bytes()) payload.push_back(octet);
  return payload;
}

// The serving process and the asking participant, started once for the
// suite: the asking participant first, so that the serving one's first beacon
// introduces it.
class TypeLookupBetweenProcesses : public ::testing::Test {
 protected:
  // Failures are stored in setup_failure_ instead of asserted, and SetUp reports them in every
  // test of the suite.
  static void SetUpTestSuite() {
    auto started = DcpsRuntime::start(0, kAskingPrefix, {});
    if (!started) {
      setup_failure_ = "asking participant: " + started.error().text;
      return;
    }
    asking_ = std::move(*started);
    // The pid in the file name keeps concurrent runs of the suite from sharing one error file.
    err_path_ = (std::filesystem::temp_directory_path() /
                 ("type_lookup_serving." + std::to_string(::getpid()) + ".err"))
                    .string();
    serving_ = std::make_unique<BackgroundProgram>(std::vector<std::string>{TYPE_LOOKUP_SERVING_PARTICIPANT},
                                                   err_path_);
    // The serving program prints this line only after its registry is installed, so no request can
    // reach it before the types are known.
    if (!serving_->wait_for_line("serving", 20s)) {
      setup_failure_ = "the serving process did not come up: " + serving_errors();
      return;
    }
    // Requests go where the serving participant announces its user traffic.
    const bool found = eventually(
        [] {
          // A participant seen without a default unicast locator is skipped, and eventually polls
          // again until one with a locator arrives or ten seconds pass.
          for (const auto& participant : asking_->discovered_participants()) {
            if (participant.data.guid.prefix != kServingPrefix || !participant.data.default_unicast_locator) continue;
            serving_locator_ = *participant.data.default_unicast_locator;
            return true;
          }
          return false;
        },
        10s);
    if (!found) setup_failure_ = "no beacon of the serving participant arrived";
  }

  // SIGTERM ends the serving program's wait; it shuts its runtime down and returns 0, so a nonzero
  // status or a signal means it did not end that way, and its error output is shown.
  static void TearDownTestSuite() {
    if (serving_) {
      serving_->send(SIGTERM);
      const auto ending = serving_->wait(10s);
      EXPECT_TRUE(ending.has_value() && ending->status == 0 && ending->signal == 0)
          << "the serving process did not end cleanly: " << serving_errors();
      serving_.reset();
    }
    // Removed only after the serving process has been waited for, since it writes to this file
    // until it ends.
    std::filesystem::remove(err_path_);
    asking_.reset();
  }

  static std::string serving_errors() {
    std::ifstream err(err_path_);
    std::stringstream text;
    text << err.rdbuf();
    return text.str();
  }

  void SetUp() override { ASSERT_TRUE(setup_failure_.empty()) << setup_failure_; }

  // Static members live across all tests of the suite, so the processes and the locator are set up
  // once.
  static inline std::shared_ptr<DcpsRuntime> asking_;
  static inline std::unique_ptr<BackgroundProgram> serving_;
  static inline std::string err_path_;
  static inline Locator serving_locator_;
  static inline std::string setup_failure_;

  const ServedHashes hashes_;
  // Built by the same function the serving process uses, so expected objects equal the served
  // ones.
  const trellic_types::resolve::TypeRegistry served_ = served_registry();
};

TEST_F(TypeLookupBetweenProcesses, TypesAreAnsweredToTheAskingClientInRequestOrder) {
  constexpr std::int64_t kRequest = 41;
  // The callback stored in the client holds its own copy of this pointer, so the slot it writes
  // stays valid for as long as the client keeps the callback.
  auto reply = std::make_shared<std::optional<TypeLookupReply>>();
  ASSERT_TRUE(RuntimeProbe::with_type_lookup_client(*asking_, [&](TypeLookupClient& client) {
    // The request is sent by hand with sequence number kRequest, so the client is primed with that
    // number in its queue and a pending callback; the reply is matched to them by it.
    client.request_queue.push_back(kRequest);
    client.pending.emplace(kRequest, [reply](TypeLookupReply answered) { *reply = std::move(answered); });
  }));
  // An unknown hash and a primitive contribute nothing; the complete colour
  // comes from the complete objects.
  const std::vector<ti::TypeIdentifier> asked{minimal_id(hashes_.record), complete_id(hashes_.record),
                                              minimal_id(numbered_hash(999)), kInt32,
                                              complete_id(hashes_.colour), minimal_id(hashes_.point)};
  // Sent from the asking runtime's user socket so that the reply comes back to that runtime and
  // its client.
  ASSERT_TRUE(RuntimeProbe::send_from_user_socket(*asking_, serving_locator_,
                                                  request_datagram(kAskingPrefix, asked, std::nullopt, kRequest)));

  ASSERT_TRUE(eventually([&] {
    // value_or(true) counts a probe that could not reach the client as still pending, so the wait
    // goes on instead of passing early.
    return !RuntimeProbe::with_type_lookup_client(*asking_, [](const TypeLookupClient& client) {
              return client.pending.contains(kRequest);
            }).value_or(true);
  }))
      << "no reply reached the asking participant's client";
  ASSERT_TRUE(reply->has_value());
  const auto* types = std::get_if<GetTypesReply>(&**reply);
  ASSERT_NE(types, nullptr);
  // Of the six identifiers asked for, the unknown hash and int32 give nothing; the other four come
  // back in the order asked.
  const std::vector<TypeObject> expected{
      {served_.minimal.at(hashes_.record)},
      {served_.complete.at(hashes_.record)},
      {served_.complete.at(hashes_.colour)},
      {served_.minimal.at(hashes_.point)},
  };
  EXPECT_EQ(types->types, expected);
}

// A plain socket on 127.0.0.1 that sends dependency requests and reads the
// replies.
class DependencyAsker {
 public:
  DependencyAsker() {
    // Port 0 lets the system choose a free port on loopback.
    auto bound = UdpTransport::bind_v4({127, 0, 0, 1}, 0);
    if (!bound) throw std::runtime_error("bind: " + bound.error().message());
    // The 50 ms time-out makes recv return often, so ask can check its five-second deadline.
    auto timed = UdpTransport::with_timeout(std::move(*bound), 50ms);
    if (!timed) throw std::runtime_error("time-out: " + timed.error().message());
    socket_.emplace(std::move(*timed));
  }

  // The payload of the reply to one request, or none when no reply came
  // within five seconds.
  std::optional<Bytes> ask(const Locator& server, const std::vector<ti::TypeIdentifier>& type_ids,
                           const Bytes& continuation_point) {
    // Numbers start at 101 and rise with each request, so a late reply to an earlier request is
    // not taken for the current one.
    const std::int64_t sequence_number = ++last_sequence_number_;
    if (!socket_->send(server, request_datagram(kAskingPrefix, type_ids, continuation_point, sequence_number))) {
      ADD_FAILURE() << "send failed";
      return std::nullopt;
    }
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto received = socket_->recv();
      if (!received) continue;
      auto parsed = trellic_rtps::datagram::decode_datagram(received->bytes);
      // Datagrams that do not decode or that come from another participant are ignored, and the
      // wait goes on.
      if (!parsed || parsed->guid_prefix != kServingPrefix) continue;
      for (const auto& submessage : parsed->submessages) {
        const auto* data = std::get_if<trellic_rtps::submessages::DataSubmessage>(&submessage);
        // Only a DATA to the reply reader that carries this request's sequence number answers it.
        if (data == nullptr || data->reader_id != ids::kTypeLookupReplyReader || data->writer_sn != sequence_number) {
          continue;
        }
        EXPECT_EQ(data->writer_id, ids::kTypeLookupReplyWriter);
        const auto payload = data->payload.span();
        return Bytes(payload.begin(), payload.end());
      }
    }
    return std::nullopt;
  }

 private:
  std::optional<UdpTransport> socket_;
  std::int64_t last_sequence_number_ = 100;
};

// Coordinate is reached through both record and point and is listed once; int32 is not listed; the
// continuation point is empty, so there is no further page.
TEST_F(TypeLookupBetweenProcesses, DependenciesAreListedOnceEachWithTheSizeOfTheirObject) {
  DependencyAsker asker;
  // Record and point share coordinate; colour is known only as a complete
  // object and is still named by a minimal identifier.
  const auto reply = asker.ask(serving_locator_, {minimal_id(hashes_.record), minimal_id(hashes_.point)}, {});
  ASSERT_TRUE(reply.has_value()) << "no reply to the dependency request";
  const GetTypeDependenciesReply expected{
      {
          {minimal_id(hashes_.point), encoded_size({served_.minimal.at(hashes_.point)})},
          {minimal_id(hashes_.colour), encoded_size({served_.complete.at(hashes_.colour)})},
          {minimal_id(hashes_.coordinate), encoded_size({served_.minimal.at(hashes_.coordinate)})},
      },
      {}};
  EXPECT_EQ(*reply, dependency_reply_payload(expected));
}

// Wide has 120 leaves: the first reply holds 100 with continuation point 100, the second holds the
// remaining 20 with an empty continuation point, and asking from index 120 returns an empty list.
TEST_F(TypeLookupBetweenProcesses, ALongDependencyListIsFetchedPageByPageWithTheContinuationPoint) {
  DependencyAsker asker;
  std::vector<TypeIdentifierWithSize> leaves;
  for (std::uint32_t i = 0; i < kWideMembers; ++i) {
    leaves.push_back({minimal_id(hashes_.leaf(i)), encoded_size({served_.minimal.at(hashes_.leaf(i))})});
  }
  const std::vector<TypeIdentifierWithSize> first_page(leaves.begin(), leaves.begin() + 100);
  const std::vector<TypeIdentifierWithSize> second_page(leaves.begin() + 100, leaves.end());

  const auto first = asker.ask(serving_locator_, {minimal_id(hashes_.wide)}, {});
  ASSERT_TRUE(first.has_value()) << "no reply to the first page";
  EXPECT_EQ(*first, dependency_reply_payload({first_page, {little_endian_u64(100)}}));
  const auto second = asker.ask(serving_locator_, {minimal_id(hashes_.wide)}, little_endian_u64(100));
  ASSERT_TRUE(second.has_value()) << "no reply to the second page";
  EXPECT_EQ(*second, dependency_reply_payload({second_page, {}}));
  const auto past_the_end = asker.ask(serving_locator_, {minimal_id(hashes_.wide)}, little_endian_u64(kWideMembers));
  ASSERT_TRUE(past_the_end.has_value()) << "no reply past the last page";
  EXPECT_EQ(*past_the_end, dependency_reply_payload({}));
}

}  // namespace
