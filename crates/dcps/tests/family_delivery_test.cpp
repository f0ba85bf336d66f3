// A writer handle whose family has a keyed and a keyless member, each with
// readers of other participants behind the shared multicast group, and a
// reader handle of a third participant with both members too: every sample
// written once reaches the reader handle once, whichever member, socket and
// reader id carried it. Runs inside a network namespace of its own.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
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

}  // namespace
