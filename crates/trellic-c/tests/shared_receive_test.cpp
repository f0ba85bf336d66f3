// A process held to two cores: its takes read the user socket themselves
// (the receive thread waits for its turn and stands aside while takes keep
// the socket empty). Every sample must still arrive whole and in order,
// whether the program takes all the time or stops taking for a while. A
// listener, which runs on the runtime's threads or inside a take, cannot
// receive for its runtime, and inside a take not for another runtime either.
// Runs inside a network namespace of its own.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "trellic/trellic-c/handles.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr char kTopic[] = "shared/receive";
constexpr char kType[] = "Bytes";
constexpr std::uint64_t kMatchTimeoutMs = 10000;
constexpr auto kLimit = 20s;

// Holds the calling thread, and so the runtimes it starts, to at most two
// of its cores for the test's life.
class TwoCores {
 public:
  TwoCores() {
    CPU_ZERO(&before_);
    sched_getaffinity(0, sizeof before_, &before_);
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
      if (CPU_ISSET(cpu, &before_)) {
        CPU_SET(cpu, &two);
        ++kept;
      }
    }
    sched_setaffinity(0, sizeof two, &two);
  }
  ~TwoCores() { sched_setaffinity(0, sizeof before_, &before_); }

 private:
  cpu_set_t before_;
};

// Sample n: n octets from 8 up (every 50th above one datagram), each the
// low octet of n plus its position.
Bytes sample(std::uint32_t n) {
  Bytes bytes(n % 50 == 0 ? 100'000 : 8 + n % 300);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(n + i);
  return bytes;
}

// Takes what the channel holds into taken.
void take_all(TrellicReader* reader, std::vector<Bytes>& taken) {
  while (true) {
    std::uint8_t* data = nullptr;
    std::uint64_t length = 0;
    if (trellic_reader_take(reader, &data, &length) != TRELLIC_OK || data == nullptr) return;
    taken.emplace_back(data, data + length);
    if (length > 0) std::free(data);
  }
}

TEST(SharedReceive, TakesReceiveThemselvesAndEverySampleArrivesInOrderAlsoWhenTakingStops) {
  TwoCores held;
  TrellicRuntime* publishing = trellic_runtime_create(0);
  TrellicRuntime* subscribing = trellic_runtime_create(0);
  ASSERT_NE(publishing, nullptr);
  ASSERT_NE(subscribing, nullptr);
  TrellicWriter* writer = trellic_writer_create(publishing, kTopic, kType, 1);
  TrellicReader* reader = trellic_reader_create(subscribing, kTopic, kType, 1);
  ASSERT_NE(writer, nullptr);
  ASSERT_NE(reader, nullptr);
  ASSERT_EQ(trellic_writer_wait_for_matched(writer, 1, kMatchTimeoutMs), TRELLIC_OK);

  std::vector<Bytes> taken;
  std::uint32_t written = 0;
  auto write_next = [&] {
    const Bytes bytes = sample(++written);
    return trellic_writer_write(writer, bytes.data(), bytes.size()) == TRELLIC_OK;
  };

  // A take that finds the channel empty reads the socket itself. Takes in
  // quick succession that find it empty too make the receive thread stand
  // aside (once it has handled what it was woken for): after a write, the
  // reader's runtime then receives on the program's thread, and the
  // listener runs there, inside the take. The writer may hold a sample back
  // for a moment, so the takes keep looking a while.
  const auto on_take_thread = std::make_shared<std::atomic<int>>(0);
  ASSERT_TRUE(reader->runtime->set_user_reader_listener(
      reader->entity_id, [on_take_thread, test_thread = std::this_thread::get_id()](std::span<const std::uint8_t>) {
        if (std::this_thread::get_id() == test_thread) on_take_thread->fetch_add(1);
      }));
  for (int attempt = 0; attempt < 200 && on_take_thread->load() == 0; ++attempt) {
    for (int empty_takes = 0; empty_takes < 3; ++empty_takes) take_all(reader, taken);
    ASSERT_TRUE(write_next());
    const auto looking_until = Clock::now() + 5ms;
    while (on_take_thread->load() == 0 && Clock::now() < looking_until) take_all(reader, taken);
  }
  EXPECT_GT(on_take_thread->load(), 0) << "no take received by itself";

  // Writing while taking all the time.
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(write_next());
    take_all(reader, taken);
  }
  // The program stops taking: the receive thread takes over, so the writer
  // hears every acknowledgement while the samples wait in the channel.
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(write_next());
  const auto end = Clock::now() + kLimit;
  while (trellic_writer_unacknowledged(writer) != 0 && Clock::now() < end) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(trellic_writer_unacknowledged(writer), 0);
  while (taken.size() < written && Clock::now() < end) {
    take_all(reader, taken);
    std::this_thread::sleep_for(100us);
  }

  ASSERT_EQ(taken.size(), written);
  for (std::uint32_t n = 1; n <= written; ++n) ASSERT_EQ(taken[n - 1], sample(n)) << "sample " << n;

  trellic_reader_destroy(reader);
  trellic_writer_destroy(writer);
  trellic_runtime_destroy(subscribing);
  trellic_runtime_destroy(publishing);
}

// Where a reader's listener ran and what receive_queued_user_traffic
// answered it there.
struct ListenerCalls {
  std::atomic<int> on_multicast_thread{0};
  std::atomic<int> inside_take{0};
  std::atomic<int> received{0};
};

// Puts a datagram that no participant decodes into a user socket, so that a
// receive there would find something.
class Nudge {
 public:
  Nudge() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {}
  ~Nudge() { ::close(fd_); }
  Nudge(const Nudge&) = delete;
  Nudge& operator=(const Nudge&) = delete;

  void to(std::uint16_t port) const {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    constexpr char kJunk[] = "not rtps";
    (void)::sendto(fd_, kJunk, sizeof kJunk, 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);
  }

 private:
  int fd_;
};

// Records where it runs, then asks its runtime to receive what was just put
// in the user socket. Inside a take it asks `elsewhere` too, a runtime this
// thread holds no turn of: only the refusal inside a take keeps that one
// from receiving. The runtimes hold the listener, so they are named without
// a share of them. False when the listener could not be installed.
bool listen_and_ask(TrellicReader* reader, trellic_dcps::runtime::DcpsRuntime* elsewhere,
                    const std::shared_ptr<ListenerCalls>& calls, const std::shared_ptr<const Nudge>& nudge) {
  trellic_dcps::runtime::DcpsRuntime* runtime = reader->runtime.get();
  const auto port_of = [](trellic_dcps::runtime::DcpsRuntime* r) {
    return static_cast<std::uint16_t>(r->bound_locators().user_unicast.port);
  };
  return runtime->set_user_reader_listener(
      reader->entity_id, [=, port = port_of(runtime), elsewhere_port = port_of(elsewhere),
                          test_thread = std::this_thread::get_id()](std::span<const std::uint8_t>) {
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        if (std::string_view(name) == "trlc-recv-umc") calls->on_multicast_thread.fetch_add(1);
        nudge->to(port);
        if (runtime->receive_queued_user_traffic()) calls->received.fetch_add(1);
        if (std::this_thread::get_id() != test_thread) return;
        calls->inside_take.fetch_add(1);
        nudge->to(elsewhere_port);
        if (elsewhere->receive_queued_user_traffic()) calls->received.fetch_add(1);
      });
}

TEST(SharedReceive, AListenerCannotReceiveOnTheRuntimesThreadsNorInsideATake) {
  TwoCores held;
  TrellicRuntime* publishing = trellic_runtime_create(0);
  TrellicRuntime* subscribing = trellic_runtime_create(0);
  TrellicRuntime* other_subscribing = trellic_runtime_create(0);
  ASSERT_NE(publishing, nullptr);
  ASSERT_NE(subscribing, nullptr);
  ASSERT_NE(other_subscribing, nullptr);
  // Readers of two participants share the writer's datagrams, sent to the
  // user multicast group: their listeners run on the runtimes' multicast
  // receive threads, which hold no turn. The other writer's only reader
  // gets its samples on the user socket, read by takes.
  TrellicWriter* group_writer = trellic_writer_create(publishing, "shared/group", kType, 1);
  TrellicWriter* own_writer = trellic_writer_create(publishing, "shared/own", kType, 1);
  TrellicReader* group_reader = trellic_reader_create(subscribing, "shared/group", kType, 1);
  TrellicReader* other_group_reader = trellic_reader_create(other_subscribing, "shared/group", kType, 1);
  TrellicReader* own_reader = trellic_reader_create(subscribing, "shared/own", kType, 1);
  ASSERT_NE(group_writer, nullptr);
  ASSERT_NE(own_writer, nullptr);
  ASSERT_NE(group_reader, nullptr);
  ASSERT_NE(other_group_reader, nullptr);
  ASSERT_NE(own_reader, nullptr);
  ASSERT_EQ(trellic_writer_wait_for_matched(group_writer, 2, kMatchTimeoutMs), TRELLIC_OK);
  ASSERT_EQ(trellic_writer_wait_for_matched(own_writer, 1, kMatchTimeoutMs), TRELLIC_OK);

  // The publishing runtime has no reader, so no listener runs in a receive
  // of its own: it is the runtime asked from inside takes.
  const auto calls = std::make_shared<ListenerCalls>();
  const auto nudge = std::make_shared<const Nudge>();
  for (TrellicReader* reader : {group_reader, other_group_reader, own_reader}) {
    ASSERT_TRUE(listen_and_ask(reader, publishing->runtime.get(), calls, nudge));
  }

  // Enough calls on the multicast threads that some find the socket free,
  // and enough inside takes that some find the other runtime's turn free
  // before its receive thread takes the nudge.
  constexpr int kMulticastCalls = 50;
  constexpr int kInsideTakeCalls = 20;
  std::vector<Bytes> taken;
  for (std::uint32_t n = 1; n <= 1000 && (calls->on_multicast_thread.load() < kMulticastCalls ||
                                          calls->inside_take.load() < kInsideTakeCalls);
       ++n) {
    const Bytes bytes = sample(n % 50 == 0 ? n + 1 : n);  // each in one datagram
    ASSERT_EQ(trellic_writer_write(group_writer, bytes.data(), bytes.size()), TRELLIC_OK);
    ASSERT_EQ(trellic_writer_write(own_writer, bytes.data(), bytes.size()), TRELLIC_OK);
    const int inside_before = calls->inside_take.load();
    const auto looking_until = Clock::now() + 5ms;
    while (calls->inside_take.load() == inside_before && Clock::now() < looking_until) take_all(own_reader, taken);
    take_all(group_reader, taken);
    take_all(other_group_reader, taken);
  }
  EXPECT_GE(calls->on_multicast_thread.load(), kMulticastCalls) << "listeners seldom ran on a multicast receive thread";
  EXPECT_GE(calls->inside_take.load(), kInsideTakeCalls) << "listeners seldom ran inside a take";
  EXPECT_EQ(calls->received.load(), 0);

  for (TrellicReader* reader : {group_reader, other_group_reader, own_reader}) trellic_reader_destroy(reader);
  trellic_writer_destroy(own_writer);
  trellic_writer_destroy(group_writer);
  trellic_runtime_destroy(other_subscribing);
  trellic_runtime_destroy(subscribing);
  trellic_runtime_destroy(publishing);
}

}  // namespace
