#pragma once

// Runs the independent peer program (peer/interop_peer.c) beside a test and
// what the tests on both sides share: the sample pattern, the skip message,
// bounded polling.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "trellic/rtps/wire/wire_types.hpp"
#include "trellic/testing/run_program.hpp"

namespace trellic_interop {

inline constexpr const char* kPeerMissing =
    "the independent RTPS peer is not built: install cyclonedds-tools, cyclonedds-dev and libcycloneddsidl0 "
    "(scripts/setup does) and configure again";

// False where the peer stack was not installed when the build was configured.
bool peer_available();

// A peer program and the environment it runs with.
struct PeerProgram {
  std::string path;  // empty where its stack was not installed
  std::vector<std::string> env;
};
// The independent peer (peer/interop_peer.c).
PeerProgram first_peer();
// The second standard stack's peer (peer2/interop_peer2.cpp): the same
// command line and output for publish and subscribe, types keyed and keyless.
PeerProgram second_peer();

// The third standard stack's peer (peer3/interop_peer3.cpp): publish and
// subscribe as the second, without its timing options.
PeerProgram third_peer();

inline constexpr const char* kThirdPeerMissing =
    "the third standard stack's peer is not built: run scripts/setup.d/peer3.sh (scripts/setup does) and configure "
    "again";

inline constexpr const char* kSecondPeerMissing =
    "the second standard stack's peer is not built: install libfastrtps-dev (scripts/setup does) and configure again";

// One of the peers' sample types (--type) with its name as announced.
struct PeerType {
  const char* option;
  const char* type_name;
};
inline constexpr PeerType kKeyed{"keyed", "InteropSample"};
inline constexpr PeerType kKeyless{"keyless", "KeylessSample"};

// The 24 lower-case hex digits of a GUID prefix, as the peer prints them.
std::string prefix_hex(const trellic_rtps::wire_types::GuidPrefix& prefix);

// Body byte i of sample seq, on both sides of every sample test.
inline std::uint8_t pattern_byte(std::uint32_t seq, std::uint32_t i) {
  return static_cast<std::uint8_t>(seq * 31u + i);
}

// The serialized sample (little endian, without encapsulation header) that
// the peer reads as sample seq with size body bytes.
std::vector<std::uint8_t> sample_bytes(std::uint32_t seq, std::uint32_t size);

// The seq a recorded frame's sample carries in its first bytes (0 when it
// is too short to carry one).
std::uint32_t sample_seq(std::span<const std::uint8_t> payload);

// The "sample SEQ SIZE ok|bad" lines that the peer printed, in order.
std::vector<std::string> sample_lines(const std::string& out);

std::vector<std::uint8_t> read_file(const std::filesystem::path& path);

// Runs iptables (waiting for its lock) with arguments, in the test's own
// network namespace; false when it fails, as where it cannot change the rules.
bool run_iptables(std::vector<std::string> arguments);

// The iptables rule (to follow -A or -D) that drops on input every UDP
// datagram carrying sample seq with size body bytes: its seq, its body's
// length and its body in a row; or only the first `leading` of those octets,
// as the first fragment of a fragmented sample carries them.
std::vector<std::string> dropping_sample(std::uint32_t seq, std::uint32_t size,
                                         std::size_t leading = std::numeric_limits<std::size_t>::max());

// Runs every one at once, each on a thread of its own, and returns their
// results in the same order.
template <typename Result>
std::vector<Result> at_once(const std::vector<std::function<Result()>>& runs) {
  std::vector<std::future<Result>> running;
  for (const auto& run : runs) running.push_back(std::async(std::launch::async, run));
  std::vector<Result> results;
  for (auto& result : running) results.push_back(result.get());
  return results;
}

// The command line that runs argv under launcher (such as setpriv and its
// options): the launcher's, then argv.
std::vector<std::string> with_launcher(std::vector<std::string> launcher, const std::vector<std::string>& argv);

// Polls done every 10 ms until it holds or timeout passed; returns its last answer.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// A fresh directory under the temporary directory, removed with the object.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The lines of a peer's output (standard output and error together) in which
// its stack reports traffic it could not take: what each of the three prints
// for a malformed datagram or submessage. The peer programs' own lines never
// match.
std::vector<std::string> complaints_in(const std::string& output);

// Records a test failure for every complaint in what a peer printed: no
// peer may log our traffic as malformed. Every live test runs it on every
// peer's output (PeerProcess does it itself).
void expect_no_complaints(const std::string& output, const std::string& peer = "peer");

// The same for a peer run as a BackgroundProgram: its standard output read
// so far and its standard error, written to err_path.
void expect_no_complaints(const std::string& out, const std::filesystem::path& err_path);

// The peer program running on the loopback interface with these arguments
// (after the program name), killed after timeout. Its output is checked for
// complaints about our traffic (expect_no_complaints) when it ends.
class PeerProcess {
 public:
  PeerProcess(std::vector<std::string> args, std::chrono::milliseconds timeout);
  PeerProcess(const PeerProgram& program, std::vector<std::string> args, std::chrono::milliseconds timeout);
  // True once the peer's participant exists, false after timeout. Our
  // participants created after that reach the peer with their first
  // announcement instead of a later one.
  bool wait_ready(std::chrono::milliseconds timeout) const;
  // True once the peer's endpoint has matched one of ours, false after
  // timeout. The peer does not receive what our writer wrote before.
  bool wait_matched(std::chrono::milliseconds timeout) const;
  // Waits for the end and returns what the peer printed.
  trellic_testing::ProgramResult finish();
  // Waits for the end where finish() was not called.
  ~PeerProcess();
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

 private:
  ScratchDir dir_;
  std::string program_name_;
  std::future<trellic_testing::ProgramResult> result_;
};

}  // namespace trellic_interop
