// Writer handles and reader handles whose families hold a keyed and a
// keyless member, with plain readers of other participants behind the shared
// multicast group: every sample written once reaches the reader handle once,
// whichever member, socket and reader id carried it. Runs inside a network
// namespace of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "trellic/dcps/runtime/runtime.hpp"
#include "trellic/testing/eventually.hpp"

namespace {

using namespace std::chrono_literals;
using namespace trellic_dcps::runtime;
using Receiver = trellic_dcps::sample_channel::Receiver<UserSample>;
using trellic_testing::eventually;

constexpr auto kLimit = 20000ms;
const std::string kTopic = "Shared";

std::shared_ptr<DcpsRuntime> start_runtime(std::uint8_t first_octet) {
  RuntimeConfig config;
  config.spdp_period = {0, 200'000'000};  // peers started later find it soon
  auto started = DcpsRuntime::start(0, GuidPrefix{{first_octet, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}, config);
  if (!started) throw std::runtime_error("start failed: " + started.error().text);
  return std::move(*started);
}

template <typename Config>
Config on_topic(bool keyed) {
  Config config;
  config.topic_name = kTopic;
  config.type_name = "Text";
  config.keyed = keyed;
  return config;
}

struct PlainReader {
  EntityId id;
  Receiver samples;
};

PlainReader plain_reader(DcpsRuntime& runtime, bool keyed) {
  auto registered = runtime.register_user_reader(on_topic<UserReaderConfig>(keyed)).value();
  return {registered.first, std::move(registered.second)};
}

// The first text of each sample: its name, up to the padding.
std::vector<std::string> names_taken(const Receiver& samples) {
  std::vector<std::string> names;
  while (auto sample = samples.try_recv()) {
    if (const auto* data = std::get_if<UserSample::Data>(&sample->value)) {
      const std::string text(data->payload.begin(), data->payload.end());
      names.push_back(text.substr(0, text.find(' ')));
    }
  }
  return names;
}

TEST(FamilyDelivery, AReaderHandleTakesEachSampleOfAWriterHandleOnceThroughEitherMember) {
  const auto publisher = start_runtime(0xA0);
  const auto mixed = start_runtime(0xB0);    // a keyed and a keyless reader
  const auto keyless = start_runtime(0xC0);  // another keyless reader: the keyless member sends to the group
  const auto handles = start_runtime(0xD0);  // the reader handle
  std::vector<PlainReader> plain;
  plain.push_back(plain_reader(*mixed, true));
  plain.push_back(plain_reader(*mixed, false));
  plain.push_back(plain_reader(*keyless, false));

  // Two writer handles of one participant, both keyed first: the reader
  // handle takes from each.
  const EntityId writer = publisher->register_writer_family(on_topic<UserWriterConfig>(true)).value();
  const EntityId other = publisher->register_writer_family(on_topic<UserWriterConfig>(true)).value();
  auto [reader, samples] = handles->register_reader_family(on_topic<UserReaderConfig>(true), false).value();
  // Every reliable reader (the three plain ones, through the member of their
  // keyness, and one member of the reader handle) acknowledged each writer
  // handle, and the reader handle grew its keyless member.
  ASSERT_TRUE(eventually(
      [&] {
        return handles->reader_family_members(reader).size() == 2 &&
               publisher->family_acknowledged_count(writer) == 4 && publisher->family_acknowledged_count(other) == 4;
      },
      kLimit))
      << publisher->family_acknowledged_count(writer) << " readers acknowledged the writer handle";

  struct Batch {
    std::size_t samples;
    std::size_t bytes;
  };
  std::vector<std::string> written;
  for (const Batch batch : {Batch{200, 1024}, Batch{20, 100 * 1024}}) {
    for (std::size_t i = 0; i < batch.samples; ++i) {
      written.push_back("s" + std::to_string(written.size()));
      std::vector<std::uint8_t> payload(written.back().begin(), written.back().end());
      payload.push_back(' ');
      payload.resize(batch.bytes, 'x');
      ASSERT_TRUE(publisher->write_family_sample(writer, payload).has_value());
    }
  }
  const std::string from_other = "o";
  ASSERT_TRUE(publisher->write_family_sample(other, std::vector<std::uint8_t>{'o'}).has_value());

  // Everything delivered and acknowledged by every reader; what either path
  // carried is in the channels by then.
  std::vector<std::string> taken;
  ASSERT_TRUE(eventually(
      [&] {
        for (auto& name : names_taken(samples)) taken.push_back(std::move(name));
        return taken.size() >= written.size() + 1 && publisher->family_unacknowledged_count(writer) == 0 &&
               publisher->family_unacknowledged_count(other) == 0;
      },
      kLimit))
      << taken.size() << " of " << written.size() + 1 << " taken";
  for (auto& name : names_taken(samples)) taken.push_back(std::move(name));
  const auto other_samples = std::ranges::remove(taken, from_other);
  EXPECT_EQ(other_samples.size(), 1u);
  taken.erase(other_samples.begin(), other_samples.end());
  EXPECT_EQ(taken, written);

  // The plain readers got everything too.
  for (const PlainReader& reader : plain) {
    std::vector<std::string> theirs;
    EXPECT_TRUE(eventually([&] {
      for (auto& name : names_taken(reader.samples)) theirs.push_back(std::move(name));
      return theirs.size() >= written.size() + 1;
    }, kLimit));
    EXPECT_EQ(theirs.size(), written.size() + 1);
  }
}

// A writer handle and a reader handle that start with members of other
// keyness: the reader handle has a member that the writer's first member
// serves before the writer handle grows one that serves the reader's first
// member, and the pair between the two handles moves there. The earlier pair
// is given up on both sides: the writer's first member goes on sending to its
// plain readers through the group, and a reader member still matched with it
// would take every sample a second time (a writer member still matched with
// a reader member would wait for acknowledgements that never come).
TEST(FamilyDelivery, APairGivenUpAsTwoHandlesGrowLeavesOneMatchAndEachSampleOnce) {
  struct Case {
    const char* name;
    std::uint8_t octet;  // of the participants' prefixes, one case apart from the others
    bool writer_keyed;   // the writer handle's first member; the reader handle's is the other
    // The reader handle, grown by a plain writer, exists before the writer
    // handle: the writer handle's first member matches it before it grows.
    bool reader_handle_first;
  };
  const Case cases[] = {
      {"keyless writer handle, then keyed reader handle", 0x10, false, false},
      {"keyed writer handle, then keyless reader handle", 0x20, true, false},
      {"keyed reader handle, then keyless writer handle", 0x30, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto publisher = start_runtime(c.octet);
    const auto first_group = start_runtime(c.octet + 1);
    const auto second_group = start_runtime(c.octet + 2);
    const auto handles = start_runtime(c.octet + 3);
    // Plain readers of two participants: the writer's first member sends to
    // them through the group.
    std::vector<PlainReader> plain;
    plain.push_back(plain_reader(*first_group, c.writer_keyed));
    plain.push_back(plain_reader(*second_group, c.writer_keyed));
    const std::size_t plain_writers = c.reader_handle_first ? 1 : 0;
    const auto register_writer_handle = [&] {
      return publisher->register_writer_family(on_topic<UserWriterConfig>(c.writer_keyed)).value();
    };
    const auto register_reader_handle = [&] {
      return handles->register_reader_family(on_topic<UserReaderConfig>(!c.writer_keyed), false).value();
    };
    EntityId writer;
    std::optional<std::pair<EntityId, Receiver>> reader_handle;
    if (c.reader_handle_first) {
      ASSERT_TRUE(first_group->register_user_writer(on_topic<UserWriterConfig>(c.writer_keyed)).has_value());
      reader_handle = register_reader_handle();
      ASSERT_TRUE(eventually(
          [&] {
            return handles->reader_family_members(reader_handle->first).size() == 2 &&
                   publisher->discovered_subscriptions().size() == 4;
          },
          kLimit));
      writer = register_writer_handle();
    } else {
      // Registered once it knows the writer's first member, the reader
      // handle grows its member for it at once and matches through it.
      writer = register_writer_handle();
      ASSERT_TRUE(eventually(
          [&] {
            return publisher->family_acknowledged_count(writer) == 2 &&
                   handles->discovered_publications().size() == 1;
          },
          kLimit));
      reader_handle = register_reader_handle();
    }
    const auto& [reader, samples] = *reader_handle;
    // Both handles grown and known to each other.
    ASSERT_TRUE(eventually(
        [&] {
          return handles->reader_family_members(reader).size() == 2 &&
                 handles->discovered_publications().size() == 2 + plain_writers &&
                 publisher->family_acknowledged_count(writer) == 3;
        },
        kLimit))
        << publisher->family_acknowledged_count(writer) << " readers acknowledged the writer handle";
    // One pair left between the handles, on both sides.
    const auto writers_matched_to_handle = [&] {
      std::uint64_t matched = 0;
      for (const EntityId& member : handles->reader_family_members(reader)) {
        matched += handles->user_reader_matched_count(member);
      }
      return matched;
    };
    EXPECT_TRUE(eventually(
        [&] {
          return writers_matched_to_handle() == 1 + plain_writers && publisher->family_matched_count(writer) == 3;
        },
        kLimit))
        << writers_matched_to_handle() << " writers matched with the reader handle, "
        << publisher->family_matched_count(writer) << " readers with the writer handle";

    std::vector<std::string> written;
    for (int i = 0; i < 100; ++i) {
      written.push_back("s" + std::to_string(i));
      std::vector<std::uint8_t> payload(written.back().begin(), written.back().end());
      payload.push_back(' ');
      ASSERT_TRUE(publisher->write_family_sample(writer, payload).has_value());
    }
    std::vector<std::string> taken;
    ASSERT_TRUE(eventually(
        [&] {
          for (auto& name : names_taken(samples)) taken.push_back(std::move(name));
          return taken.size() >= written.size() && publisher->family_unacknowledged_count(writer) == 0;
        },
        kLimit))
        << taken.size() << " of " << written.size() << " taken";
    for (auto& name : names_taken(samples)) taken.push_back(std::move(name));
    EXPECT_EQ(taken, written);
  }
}

}  // namespace
