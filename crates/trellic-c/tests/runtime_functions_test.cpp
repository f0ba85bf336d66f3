// Creating runtimes and waiting for peers through the C-callable functions,
// within this process and between two processes of one network namespace.

#include "trellic/trellic-c/handles.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include "trellic/testing/run_program.hpp"

namespace {

using namespace std::chrono_literals;
using RuntimeHandle = std::unique_ptr<trellic::TrellicRuntime>;

// Two runtimes on domain 0 in one process get distinct GUID prefixes. 65400 fits 7400 + 250 × 232,
// and the same sum for 233, 65650, would exceed the largest UDP port, 65535.
TEST(RuntimeCreate, StartsParticipantsWithDistinctPrefixesAndRefusesDomainsBeyond232) {
  RuntimeHandle first(trellic_runtime_create(0));
  RuntimeHandle second(trellic_runtime_create(0));
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->runtime->guid_prefix(), second->runtime->guid_prefix());

  RuntimeHandle highest(trellic_runtime_create(232));
  ASSERT_TRUE(highest);
  EXPECT_EQ(highest->runtime->domain_port(), 65400);
  EXPECT_EQ(trellic_runtime_create(233), nullptr);
}

TEST(RuntimeWaitForPeers, AnswersAtOnceWhenItCan) {
  // A null runtime is refused with -2 before any wait.
  EXPECT_EQ(trellic_runtime_wait_for_peers(nullptr, 0, 0), -2);

  RuntimeHandle runtime(trellic_runtime_create(3));
  ASSERT_TRUE(runtime);
  const auto began = std::chrono::steady_clock::now();
  // A count of zero or below is met at once with 0. A count of 1 with a timeout of 0 gives -4
  // after a single check.
  EXPECT_EQ(trellic_runtime_wait_for_peers(runtime.get(), 0, 10'000), 0);
  EXPECT_EQ(trellic_runtime_wait_for_peers(runtime.get(), -7, 10'000), 0);
  EXPECT_EQ(trellic_runtime_wait_for_peers(runtime.get(), 1, 0), -4);
  // A sleep before the first check would cost at least 50 ms in each of the three calls.
  EXPECT_LT(std::chrono::steady_clock::now() - began, 100ms) << "no sleep before the first check";

  // With a 120 ms timeout and no peer, the call ends with -4, and not before the 120 ms have
  // passed.
  EXPECT_EQ(trellic_runtime_wait_for_peers(runtime.get(), 1, 120), -4);
  EXPECT_GE(std::chrono::steady_clock::now() - began, 120ms);
}

TEST(RuntimeWaitForPeers, EndsSoonAfterAPeerAppears) {
  RuntimeHandle runtime(trellic_runtime_create(4));
  ASSERT_TRUE(runtime);
  // The wait starts in another thread before the peer exists; the peer is a second runtime on
  // domain 4 in this process.
  auto waiting = std::async(std::launch::async, [&] { return trellic_runtime_wait_for_peers(runtime.get(), 1, 5000); });
  RuntimeHandle peer(trellic_runtime_create(4));
  ASSERT_TRUE(peer);
  EXPECT_EQ(waiting.get(), 0);
}

// A fresh directory for the probes' rendezvous files.
std::filesystem::path rendezvous_dir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "trellic-peers-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, which is why the string's writable data is
  // passed.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

trellic_testing::ProgramResult run_probe(const std::string& name, const std::string& peer, const std::string& wait_ms,
                                         const std::filesystem::path& dir) {
  trellic_testing::ProgramOptions options;
  options.timeout = 20s;
  // Both probes use domain 5, which the tests above do not use.
  return trellic_testing::run_program({TRELLIC_PEER_PROBE, "5", name, peer, wait_ms, dir.string()}, options);
}

TEST(TwoProcesses, EachSeesTheOtherAndTheOthersWriter) {
  const auto dir = rendezvous_dir();
  auto alpha = std::async(std::launch::async, [&] { return run_probe("alpha", "beta", "8000", dir); });
  auto beta = std::async(std::launch::async, [&] { return run_probe("beta", "alpha", "8000", dir); });
  const auto a = alpha.get();
  const auto b = beta.get();
  // The directory is removed only after both processes have ended, since they meet through files
  // in it.
  std::filesystem::remove_all(dir);

  EXPECT_EQ(a.status, 0) << a.out << a.err;
  EXPECT_EQ(b.status, 0) << b.out << b.err;
  EXPECT_EQ(a.out, "wait_for_peers: 0\npeer writer: probe/beta\n");
  EXPECT_EQ(b.out, "wait_for_peers: 0\npeer writer: probe/alpha\n");
}

TEST(TwoProcesses, OneAloneTimesOut) {
  const auto dir = rendezvous_dir();
  // Alone for 300 ms, the probe prints -4 and exits with 1 before it writes any file.
  const auto alone = run_probe("alpha", "beta", "300", dir);
  std::filesystem::remove_all(dir);
  EXPECT_EQ(alone.status, 1) << alone.err;
  EXPECT_EQ(alone.out, "wait_for_peers: -4\n");
}

}  // namespace
