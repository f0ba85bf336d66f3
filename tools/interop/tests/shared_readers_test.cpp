// Several peer readers of our writer, each in a process of its own. Readers
// of the first stack share one locator (the default multicast locator they
// announce), so new samples reach them in datagrams addressed to all of them
// at once; the second stack announces unicast locators only, so its readers
// are sent to one by one. Every reader gets every sample, keyed and keyless,
// reliable and best effort, small and fragmented, with both stacks; and the
// dissector reads the shared traffic clean.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "trellic/trellic-c/handles.hpp"
#include "peer_process.hpp"
#include "peer_recording.hpp"
#include "traffic_capture.hpp"

namespace trellic_interop {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kReaders = 3;

// A case of readers: which stack, type, reliable or best effort, sample
// size, and how many samples (our writer keeps its last 32 for repairs).
struct Case {
  const char* name;
  bool second_stack;
  PeerType type;
  bool reliable;
  std::uint32_t size;
  std::uint32_t count;
};

constexpr std::uint32_t kSmall = 101;
constexpr std::uint32_t kFragmented = 100'000;  // above one datagram
constexpr Case kCases[] = {
    {"first_keyed_reliable_small", false, kKeyed, true, kSmall, 30},
    {"first_keyless_best_effort_small", false, kKeyless, false, kSmall, 30},
    {"first_keyed_reliable_fragmented", false, kKeyed, true, kFragmented, 5},
    {"second_keyless_reliable_small", true, kKeyless, true, kSmall, 30},
    {"second_keyed_best_effort_small", true, kKeyed, false, kSmall, 30},
    {"second_keyless_reliable_fragmented", true, kKeyless, true, kFragmented, 5},
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

PeerProgram program_of(const Case& c) { return c.second_stack ? second_peer() : first_peer(); }

// Starts the readers, writes the case's samples once all have matched, and
// checks what each printed.
void write_to_peer_readers(const Case& c, const std::string& topic) {
  std::vector<std::unique_ptr<PeerProcess>> readers;
  for (std::size_t r = 0; r < kReaders; ++r) {
    std::vector<std::string> args = {"--type", c.type.option, "subscribe", topic, std::to_string(c.count), "15000"};
    if (!c.reliable) args.push_back("best-effort");
    readers.push_back(std::make_unique<PeerProcess>(program_of(c), args, 25s));
  }
  for (const auto& reader : readers) ASSERT_TRUE(reader->wait_ready(8s));
  std::unique_ptr<trellic::TrellicRuntime> ours(trellic_runtime_create(0));
  ASSERT_TRUE(ours);
  std::unique_ptr<trellic::TrellicWriter> writer(trellic_writer_create(ours.get(), topic.c_str(), c.type.type_name, 1));
  ASSERT_TRUE(writer);
  ASSERT_EQ(trellic_writer_wait_for_matched(writer.get(), kReaders, 10000), 0);
  // A best-effort reader receives nothing written before it matched us.
  for (const auto& reader : readers) ASSERT_TRUE(reader->wait_matched(8s));
  for (std::uint32_t seq = 1; seq <= c.count; ++seq) {
    const auto bytes = sample_bytes(seq, c.size);
    ASSERT_EQ(trellic_writer_write(writer.get(), bytes.data(), bytes.size()), 0);
  }
  for (std::size_t r = 0; r < kReaders; ++r) {
    const auto received = readers[r]->finish();
    EXPECT_EQ(received.status, 0) << "reader " << r << ": " << received.out << received.err;
    EXPECT_EQ(sample_lines(received.out), expected_lines(c.count, c.size)) << "reader " << r;
  }
}

class PeerReadersShareOurWriter : public ::testing::TestWithParam<Case> {};

TEST_P(PeerReadersShareOurWriter, EveryReaderGetsEverySampleOnceInOrder) {
  const Case& c = GetParam();
  if (program_of(c).path.empty()) GTEST_SKIP() << (c.second_stack ? kSecondPeerMissing : kPeerMissing);
  write_to_peer_readers(c, std::string("interop/shared/") + c.name);
}

INSTANTIATE_TEST_SUITE_P(Interop, PeerReadersShareOurWriter, ::testing::ValuesIn(kCases), case_name);

TEST(SharedTrafficDissection, SamplesForSeveralReadersDecodeCleanly) {
  if (!dissector_available()) GTEST_SKIP() << kDissectorMissing;
  if (first_peer().path.empty()) GTEST_SKIP() << kPeerMissing;
  ASSERT_EQ(std::system("ip link set dev lo gso_max_segs 1"), 0) << "could not limit segmentation on lo";
  ScratchDir dir;
  const auto file = dir.path() / "shared.pcapng";
  TrafficCapture capture(file);
  ASSERT_TRUE(capture.running()) << "the capture program did not start";
  write_to_peer_readers({"capture_small", false, kKeyed, true, kSmall, 20}, "interop/shared/capture_small");
  write_to_peer_readers({"capture_fragmented", false, kKeyed, true, kFragmented, 3},
                        "interop/shared/capture_fragmented");
  capture.stop();

  std::size_t ours = 0;
  for (const auto& frame : expect_ours_clean(file)) {
    if (frame.vendor_id != kOurVendor) continue;
    ++ours;
    for (const auto& name : frame.submessages) EXPECT_FALSE(name.starts_with("Unknown")) << describe(frame);
  }
  EXPECT_GT(ours, 0u);
}

}  // namespace
}  // namespace trellic_interop
