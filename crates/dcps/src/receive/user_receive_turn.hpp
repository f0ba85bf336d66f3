#pragma once

// Who reads the user socket next. A process held to fewer cores than it has
// threads that want to run pays for every hand-over between threads: the
// receive thread is woken for each datagram and the program thread then
// waits for its turn on the core to take the sample. There the program's own
// takes read the user socket as well, and whichever thread comes first
// receives and dispatches what is queued; the receive thread waits for the
// socket to become readable and receives only when no take holds the turn.
// One thread at a time receives and dispatches, so datagrams are handled in
// the order they arrived.
//
// While takes keep finding the socket empty, no more than kTakesApart
// apart, they receive everything as it comes, and a receive thread woken for
// each datagram would only take their turn on the core: it then stands
// aside, sleeping, until takes have not emptied the socket for kStandAside
// (a program that stops taking, or that takes too seldom to keep up). Takes
// further apart (a program that sleeps between them) leave the receive
// thread waiting on the socket, which costs nothing while nothing comes.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace trellic_dcps::runtime {

struct UserReceiveTurn {
  static constexpr std::chrono::milliseconds kStandAside{1};
  static constexpr std::chrono::microseconds kTakesApart{200};

  // Whether takes receive too (set once at start, from the cores the process
  // may run on).
  bool shared = false;
  // Held from a receive until what it received is dispatched and answered.
  std::mutex mutex;
  // When a take last found the socket empty no more than kTakesApart after
  // the one before, in nanoseconds on the runtime clock, or kNever.
  static constexpr std::int64_t kNever = INT64_MIN;
  std::atomic<std::int64_t> emptied_by_takes_ns{kNever};
  // When a take last found the socket empty, or kNever; under the mutex.
  std::int64_t emptied_by_take_ns = kNever;
  // The receive buffer of whoever holds the turn.
  std::vector<std::uint8_t> buffer;
};

}  // namespace trellic_dcps::runtime
