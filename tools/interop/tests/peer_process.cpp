/*
 * Helpers shared by the interop tests: peer command lines, the sample byte pattern that both sides
 * check, iptables rules that drop chosen samples, bounded polling, scratch directories and
 * screening of peer output for complaints. PeerProcess owns a ScratchDir, starts the peer on its
 * own thread in the constructor and passes it paths inside that directory for its "ready" and
 * "matched" files, which wait_ready and wait_matched poll for. finish() joins the run and records
 * a failure for each complaint line, and the destructor calls it when the caller did not.
 */
#include "peer_process.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <span>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "trellic/foundation/endian.hpp"

namespace trellic_interop {

// The macro is an empty string where the stack was not installed at configure time.
bool peer_available() { return std::string(TRELLIC_INTEROP_PEER).size() > 0; }

PeerProgram first_peer() {
  return {TRELLIC_INTEROP_PEER, {std::string("CYCLONEDDS_URI=file://") + TRELLIC_INTEROP_PEER_CONFIG}};
}

PeerProgram second_peer() { return {TRELLIC_INTEROP_PEER2, {}}; }

PeerProgram third_peer() { return {TRELLIC_INTEROP_PEER3, {}}; }

// Each byte becomes two lower-case hex digits with a leading zero, so 0x0a gives "0a"; the
// three-char buffer holds both digits and the terminator.
std::string prefix_hex(const trellic_rtps::wire_types::GuidPrefix& prefix) {
  std::string hex;
  for (const std::uint8_t byte : prefix.bytes) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", byte);
    hex += two;
  }
  return hex;
}

// Layout: seq and size as 4-byte little-endian values, then size body bytes; seq 1 with size 2
// gives 01 00 00 00 02 00 00 00 1f 20, since pattern_byte(1,0) is 31.
std::vector<std::uint8_t> sample_bytes(std::uint32_t seq, std::uint32_t size) {
  std::vector<std::uint8_t> bytes;
  trellic_foundation::endian::append_le<std::uint32_t>(bytes, seq);
  trellic_foundation::endian::append_le<std::uint32_t>(bytes, size);
  for (std::uint32_t i = 0; i < size; ++i) bytes.push_back(pattern_byte(seq, i));
  return bytes;
}

std::uint32_t sample_seq(std::span<const std::uint8_t> payload) {
  // Reads back the seq that sample_bytes writes first.
  return payload.size() >= 4 ? trellic_foundation::endian::load_le<std::uint32_t>(payload.data()) : 0;
}

std::vector<std::string> sample_lines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    // rfind at position 0 is a prefix test.
    if (line.rfind("sample ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool run_iptables(std::vector<std::string> arguments) {
  // -w makes iptables wait for its lock instead of failing at once; the 10 s timeout bounds that
  // wait.
  arguments.insert(arguments.begin(), {"iptables", "-w"});
  trellic_testing::ProgramOptions options;
  options.timeout = std::chrono::seconds(10);
  return trellic_testing::run_program(arguments, options).status == 0;
}

std::vector<std::string> dropping_sample(std::uint32_t seq, std::uint32_t size, std::size_t leading) {
  const auto bytes = sample_bytes(seq, size);
  std::string hex = "|";
  // Takes at most `leading` bytes, all by default; seq 1, size 2, leading 4 gives "|01000000|",
  // the pipe-delimited form of iptables' --hex-string.
  for (const std::uint8_t byte : std::span(bytes).first(std::min(leading, bytes.size()))) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", byte);
    hex += two;
  }
  return {"INPUT", "-p", "udp", "-m", "string", "--algo", "bm", "--hex-string", hex + "|", "-j", "DROP"};
}

std::vector<std::string> with_launcher(std::vector<std::string> launcher, const std::vector<std::string>& argv) {
  launcher.insert(launcher.end(), argv.begin(), argv.end());
  return launcher;
}

// done is asked before the deadline each round, so a condition already true returns true even with
// a zero timeout.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

ScratchDir::ScratchDir() {
  // mkdtemp rewrites the XXXXXX in place in the string's buffer, so pattern names the created
  // directory afterwards.
  std::string pattern = (std::filesystem::temp_directory_path() / "trellic-interop-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

// What the stacks print about traffic they refuse, as found by sending each
// malformed datagrams of ours (vendor 1.240):
// - the first, on standard error: "... recv: malformed packet received from
//   vendor 1.240 state parse:DATA <...>";
// - the third, on standard output at the warning level its peer program
//   sets: "WARNING [PARSE MESSAGE] MIGInterpreter_parseSingleMessage:..."
//   (an ERROR in the same context where it is worse);
// - the second prints nothing for them, even at its warning level; an error
//   of its message receiver would read "[RTPS_MSG_IN Error] ...", with
//   terminal colour codes around the category.
const std::regex& complaint_pattern() {
  // Built once; icase also matches "Malformed", and [^\]]* lets colour codes stand between
  // category and " Error]" but cannot cross a closing bracket.
  static const std::regex pattern(R"(malformed|\[PARSE MESSAGE\]|MIGInterpreter|RTPS_MSG_IN[^\]]* Error\])",
                                  std::regex::icase | std::regex::optimize);
  return pattern;
}

}  // namespace

std::vector<std::string> complaints_in(const std::string& output) {
  std::vector<std::string> complaints;
  std::istringstream in(output);
  // getline drops the newline, so returned lines carry none; a last line without one is still
  // checked.
  for (std::string line; std::getline(in, line);) {
    if (std::regex_search(line, complaint_pattern())) complaints.push_back(line);
  }
  return complaints;
}

void expect_no_complaints(const std::string& output, const std::string& peer) {
  // ADD_FAILURE is non-fatal, so every complaint is reported with the peer's name.
  for (const auto& line : complaints_in(output)) ADD_FAILURE() << peer << " complained about traffic: " << line;
}

void expect_no_complaints(const std::string& out, const std::filesystem::path& err_path) {
  std::ifstream err(err_path);
  const std::string err_text{std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>()};
  // The newline keeps stdout's last line and stderr's first apart; the label is the error file's
  // stem, "bridge" for "bridge.err".
  expect_no_complaints(out + "\n" + err_text, err_path.stem().string());
}

PeerProcess::PeerProcess(std::vector<std::string> args, std::chrono::milliseconds timeout)
    : PeerProcess(first_peer(), std::move(args), timeout) {}

PeerProcess::PeerProcess(const PeerProgram& program, std::vector<std::string> args,
                         std::chrono::milliseconds timeout) {
  // The program path becomes argv[0] and the ready and matched files in dir_ come before the
  // caller's arguments.
  args.insert(args.begin(), {program.path, "--ready", (dir_.path() / "ready").string(), "--matched",
                             (dir_.path() / "matched").string()});
  program_name_ = std::filesystem::path(program.path).filename().string();
  trellic_testing::ProgramOptions options;
  options.timeout = timeout;
  options.extra_env = program.env;
  // The arguments are moved into the task and the options copied, so the thread holds no
  // references to the constructor's locals.
  result_ = std::async(std::launch::async, [args = std::move(args), options] {
    return trellic_testing::run_program(args, options);
  });
}

bool PeerProcess::wait_ready(std::chrono::milliseconds timeout) const {
  const auto ready = dir_.path() / "ready";
  return poll_until([&] { return std::filesystem::exists(ready); }, timeout);
}

bool PeerProcess::wait_matched(std::chrono::milliseconds timeout) const {
  const auto matched = dir_.path() / "matched";
  return poll_until([&] { return std::filesystem::exists(matched); }, timeout);
}

trellic_testing::ProgramResult PeerProcess::finish() {
  // get() blocks until run_program returns and leaves result_ invalid, so finish can run only
  // once.
  auto result = result_.get();
  expect_no_complaints(result.out + result.err, program_name_);
  return result;
}

PeerProcess::~PeerProcess() {
  // After finish, valid() is false, so the peer is joined and checked exactly once, before dir_ is
  // removed.
  if (result_.valid()) (void)finish();
}

}  // namespace trellic_interop
