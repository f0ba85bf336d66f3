// trellic-replay as a black box on the committed recordings: exact standard
// output, standard error and exit status.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <random>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "trellic/recorder/format.hpp"
#include "trellic/testing/run_program.hpp"
#include "fixtures.hpp"

using trellic_testing::ProgramResult;
using trellic_testing::run_program;
using Args = std::vector<std::string>;

namespace {

// Every test runs the program with this directory as its working directory, so the cases name
// fixtures by bare file name.
const std::string kFixtures = TRELLIC_SOURCE_DIR "/tools/replay/tests/fixtures";

// Printed on standard output both for a help request, with status 0, and beside each usage error,
// with status 2.
const std::string kUsage =
    "trellic-replay \xE2\x80\x94 inspect/replay-CLI fuer .trlcrec-Files\n"
    "\n"
    "USAGE:\n"
    "  trellic-replay inspect FILE\n"
    "  trellic-replay dump FILE\n"
    "  trellic-replay replay FILE [--time-scale F] [--topic NAME]...\n"
    "                         [--inject [--inject-domain N]]\n"
    "\n"
    "OPTIONS:\n"
    "  --time-scale F      1.0 = wallclock; 60.0 = 1h Trace in 1min, etc.\n"
    "  --topic NAME        Filter \xE2\x80\x94 nur Frames dieses ROS-/DDS-Topic-Namens.\n"
    "                      Mehrfach erlaubt; leere Liste = alle Topics.\n"
    "  --inject            Re-Injection in eine Live-Domain.\n"
    "                      Cached pro Topic einen Trellic-Writer und\n"
    "                      publisht den Sample-Strom byte-identisch.\n"
    "  --inject-domain N   DCPS-Domain-ID fuer Inject (default 0).\n"
    "\n";

// The GUID of a participant recorded without one: sixteen zero bytes, as the recorder-bridge
// entries of the fixture headers leave it unset.
const std::string kZeroGuid = "[00, 00, 00, 00, 00, 00, 00, 00, 00, 00, 00, 00, 00, 00, 00, 00]";

// session.trlcrec is a version 1 file, version0.trlcrec a version 0 one: both
// show as 1. The others are version 2, as the bridge writes them today.
const std::string kSessionHeaderLines =
    "version       = 1 (file claims compatible)\n"
    "time_base_ns  = 1700000000123456789\n"
    "participants  = 2\n"
    "  - recorder-bridge guid=" + kZeroGuid + "\n"
    "  - kamera guid=[a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, aa, ab, ac, ad, ae, af]\n"
    "topics        = 2\n"
    "  - chatter type=std_msgs::msg::String\n"
    "  - odom type=nav_msgs::msg::Odometry\n";

// The header of the version-2 fixtures built on the bridge header: one participant and one topic.
const std::string kBridgeHeaderLines =
    "version       = 2\n"
    "time_base_ns  = 1700000000000000000\n"
    "participants  = 1\n"
    "  - recorder-bridge guid=" + kZeroGuid + "\n"
    "topics        = 1\n"
    "  - chatter type=std_msgs::msg::String\n";

// Printed first by every dump that gets past the header, even when the file has no frames.
const std::string kDumpTitle = "# t_delta_ns,participant,topic,kind,payload_len\n";
// The frames of session.trlcrec before the one that names no topic.
const std::string kSessionDumpLines =
    "1000000,recorder-bridge,chatter,Alive,3\n"
    "1500000,kamera,odom,NotAliveDisposed,0\n";

// What one run must print and return, compared exactly: standard output, standard error and exit
// status.
struct Expected {
  std::string out;
  std::string err;
  int status;
};

// Runs the program inside the fixtures directory, so paths stay short.
ProgramResult replay(const Args& args) {
  // The program path goes first as argv[0], followed by the case's arguments.
  Args argv{REPLAY_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  // A run that hangs is cut off after 20 s, and expect_run reports it through timed_out.
  return run_program(argv, {.timeout = std::chrono::seconds(20), .working_directory = kFixtures});
}

void expect_run(const Args& args, const Expected& expected) {
  std::string shown;
  // Brackets each argument so a failure shows which case it was, even when an argument is an empty
  // string.
  for (const auto& arg : args) shown += " [" + arg + "]";
  const ProgramResult result = replay(args);
  EXPECT_FALSE(result.timed_out) << shown;
  EXPECT_EQ(result.out, expected.out) << shown;
  EXPECT_EQ(result.err, expected.err) << shown;
  EXPECT_EQ(result.status, expected.status) << shown;
}

}  // namespace

// Reads each committed file in binary and compares it byte for byte with what fixtures::all()
// produces now.
TEST(ReplayProgram, CommittedFixturesMatchTheirGenerator) {
  for (const auto& fixture : trellic_replay::fixtures::all()) {
    std::ifstream in(kFixtures + "/" + fixture.name, std::ios::binary);
    ASSERT_TRUE(in) << fixture.name << " missing: run make_replay_fixtures " << kFixtures;
    // The extra parentheses around the first iterator keep the line from parsing as a function
    // declaration.
    const std::vector<std::uint8_t> committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(committed, fixture.bytes) << fixture.name << " is stale: run make_replay_fixtures " << kFixtures;
  }
}

// In the session case, payload_bytes is 3 + 0 + 4 + 10 = 17, and the range runs from the smallest
// to the largest timestamp even though the last frame (2000000) is earlier than the third. The
// duration is then (2500000 - 1000000) ns = 1.500 ms. Extra arguments after the file do not fail
// inspect, and a missing or odd file name is quoted with its quotes and newline escaped.
TEST(ReplayProgram, Inspect) {
  const std::pair<Args, Expected> cases[] = {
      // One frame names topic 5 of 2: the summary, then the error.
      {{"inspect", "session.trlcrec"},
       {"file: \"session.trlcrec\"\n" + kSessionHeaderLines +
            "frames        = 4\n"
            "payload_bytes = 17\n"
            "ts_range_ns   = [1000000 .. 2500000]\n"
            "duration_ms   = 1.500\n",
        "error: 1 frames name no topic (the header has 2)\n", 1}},
      {{"inspect", "no_frames.trlcrec", "ignored", "--too"},
       {"file: \"no_frames.trlcrec\"\n" + kBridgeHeaderLines + "frames        = 0\npayload_bytes = 0\n", "", 0}},
      {{"inspect", "version0.trlcrec"},
       {"file: \"version0.trlcrec\"\n"
        "version       = 1 (file claims compatible)\n"
        "time_base_ns  = -42\n"
        "participants  = 0\n"
        "topics        = 1\n"
        "  - t type=T\n"
        "frames        = 1\n"
        "payload_bytes = 1\n"
        "ts_range_ns   = [-5 .. -5]\n"
        "duration_ms   = 0.000\n",
        "", 0}},
      // The widest range a file can hold: the distance is computed without overflow.
      {{"inspect", "extreme_range.trlcrec"},
       {"file: \"extreme_range.trlcrec\"\n" + kBridgeHeaderLines +
            "frames        = 2\n"
            "payload_bytes = 0\n"
            "ts_range_ns   = [-9223372036854775808 .. 9223372036854775807]\n"
            "duration_ms   = 18446744073709.551\n",
        "", 0}},
      {{"inspect", "truncated.trlcrec"},
       {"", "error: read frame: truncated at frame_payload: need 10 bytes, have 9\n", 1}},
      {{"inspect", "empty.trlcrec"}, {"", "error: parse header: truncated at magic: need 4 bytes, have 0\n", 1}},
      {{"inspect", "bad_magic.trlcrec"}, {"", "error: parse header: bad file magic (not a trlcrec)\n", 1}},
      {{"inspect", "no \"such\"/x\n.trlcrec"},
       {"", "error: read \"no \\\"such\\\"/x\\n.trlcrec\": No such file or directory\n", 1}},
      {{"inspect", "."}, {"", "error: read \".\": Is a directory\n", 1}},
  };
  for (const auto& [args, expected] : cases) expect_run(args, expected);
}

TEST(ReplayProgram, Dump) {
  const std::pair<Args, Expected> cases[] = {
      // Frame 3 names topic 5 of 2: the listing ends before it, as damage
      // (inspect counts such frames); an unknown participant is only named so.
      {{"dump", "session.trlcrec"},
       {kDumpTitle + kSessionDumpLines, "error: frame 3 names no topic (index 5; the header has 2)\n", 1}},
      {{"dump", "no_frames.trlcrec"}, {kDumpTitle, "", 0}},
      {{"dump", "version0.trlcrec"}, {kDumpTitle + "-5,<oor>,t,Alive,1\n", "", 0}},
      {{"dump", "extreme_range.trlcrec"},
       {kDumpTitle + "9223372036854775807,recorder-bridge,chatter,Alive,0\n"
                     "-9223372036854775808,recorder-bridge,chatter,Alive,0\n",
        "", 0}},
      // Lines read before a bad frame stay printed.
      {{"dump", "truncated.trlcrec"},
       {kDumpTitle + kSessionDumpLines, "error: frame 3 names no topic (index 5; the header has 2)\n", 1}},
      {{"dump", "empty.trlcrec"}, {"", "error: parse header: truncated at magic: need 4 bytes, have 0\n", 1}},
      {{"dump", "missing.trlcrec"}, {"", "error: read \"missing.trlcrec\": No such file or directory\n", 1}},
  };
  for (const auto& [args, expected] : cases) expect_run(args, expected);
}

// Dump against a plain oracle on many frames: timestamps on both sides of
// every eight-digit block (where the digits are made) in runs and jumps,
// participant indices inside and outside the table, every kind, lengths of
// every width; then a frame naming no topic ends the listing.
TEST(ReplayProgram, DumpListsEveryFrameAsTheOraclePrintsIt) {
  using trellic_recorder::format::Frame;
  using trellic_recorder::format::SampleKind;
  // Two participants against indices drawn from 0 to 2, so a third of the frames name no
  // participant, and a 300-character topic name to print long fields.
  const trellic_recorder::format::Header header{
      .participants = {{.name = "recorder-bridge"}, {.name = "zwei"}},
      .topics = {{.name = "chatter", .type_name = "S"}, {.name = std::string(300, 'l'), .type_name = "L"}}};
  // The oracle's names: the first row holds participants with <oor> at index 2, the second holds
  // topics, whose index is only ever 0 or 1.
  const std::string names[][3] = {{"recorder-bridge", "zwei", "<oor>"}, {"chatter", std::string(300, 'l')}};
  const char* kinds[] = {"Alive", "NotAliveDisposed", "NotAliveUnregistered"};
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Seed timestamps sit around powers of ten and at both ends of the i64 range, so each gets
  // printed exactly.
  std::vector<std::int64_t> timestamps = {0, 9, 10, 99999999, 100000000, 100000001, 199999999, 200000000,
                                          9999999999999999, 10000000000000000, kMax, kMax - 1, -1, -99999999,
                                          -100000000, std::numeric_limits<std::int64_t>::min(), 5};
  // A fixed seed makes every run write the same file.
  std::mt19937_64 random(34);
  for (int i = 0; i < 3000; ++i) {
    const std::int64_t last = timestamps.back();
    // Runs of close timestamps, now and then a jump anywhere.
    timestamps.push_back(i % 100 == 0 ? static_cast<std::int64_t>(random())
                                      : last + static_cast<std::int64_t>(random() % 30000000));
  }
  std::vector<std::uint8_t> bytes;
  header.write(bytes);
  std::string expected = kDumpTitle;
  for (std::int64_t timestamp : timestamps) {
    const Frame frame{.timestamp = timestamp,
                      .participant_idx = static_cast<std::uint32_t>(random() % 3),
                      .topic_idx = static_cast<std::uint32_t>(random() % 2),
                      .sample_kind = static_cast<SampleKind>(random() % 3),
                      .payload = std::vector<std::uint8_t>(random() % 4 == 0 ? random() % 100000 : random() % 12)};
    frame.write(bytes);
    // Maps the enum's integer values 0, 1 and 2 to the names in the kinds table.
    expected += std::to_string(timestamp) + "," + names[0][frame.participant_idx] + "," +
                names[1][frame.topic_idx] + "," + kinds[static_cast<int>(frame.sample_kind)] + "," +
                std::to_string(frame.payload.size()) + "\n";
  }
  // Topic index 2 equals the topic count, so it is the first index past the table. Its frame
  // number is timestamps.size() + 1 because frames are counted from 1.
  Frame{.timestamp = 7, .topic_idx = 2}.write(bytes);
  // A valid frame after the bad one must not appear, which shows the listing ends rather than
  // skipping the bad frame.
  Frame{.timestamp = 8}.write(bytes);
  // The process id in the name keeps concurrent runs of this test from sharing one file.
  const std::string path = ::testing::TempDir() + "/dump_oracle_" + std::to_string(::getpid()) + ".trlcrec";
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  const ProgramResult result = run_program({REPLAY_PATH, "dump", path});
  // Removed before the checks, so a failing expectation does not leave the file behind.
  std::remove(path.c_str());
  EXPECT_EQ(result.err, "error: frame " + std::to_string(timestamps.size() + 1) +
                            " names no topic (index 2; the header has 2)\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, expected);
}

// Read from a pipe, every listing and every error is what the file gives,
// but for the name on inspect's first line.
TEST(ReplayProgram, ReadsARecordingFromAPipeAsFromAFile) {
  // Each fixture is fed through standard input and compared with the same command run on the file
  // by name.
  const char* names[] = {"session.trlcrec", "no_frames.trlcrec", "version0.trlcrec", "truncated.trlcrec",
                         "empty.trlcrec", "bad_magic.trlcrec"};
  for (const char* name : names) {
    std::ifstream in(kFixtures + "/" + name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string command : {"inspect", "dump", "replay"}) {
      const ProgramResult from_file = replay({command, name});
      ProgramResult expected = from_file;
      if (command == "inspect" && !expected.out.empty()) {
        // Only inspect prints the path, on its first line, so that line up to the newline becomes
        // the name the program was given.
        expected.out.replace(0, expected.out.find('\n'), "file: \"/dev/stdin\"");
      }
      const ProgramResult from_pipe =
          run_program({REPLAY_PATH, command, "/dev/stdin"}, {.input = bytes, .timeout = std::chrono::seconds(20)});
      EXPECT_EQ(from_pipe.out, expected.out) << command << " " << name;
      EXPECT_EQ(from_pipe.err, expected.err) << command << " " << name;
      EXPECT_EQ(from_pipe.status, expected.status) << command << " " << name;
    }
  }
}

TEST(ReplayProgram, ReportsAListingItCannotWrite) {
  for (const char* command : {"inspect", "dump"}) {
    // The shell receives the program as $0 and the command as $1, so neither is quoted into the
    // script; /dev/full makes each write to standard output fail with ENOSPC.
    const auto result =
        run_program({"/bin/sh", "-c", "exec \"$0\" \"$1\" session.trlcrec >/dev/full", REPLAY_PATH, command},
                    {.working_directory = kFixtures});
    // Either listing of this recording also ends in an error of its own.
    const std::string own_error = std::string_view(command) == "inspect"
                                      ? "error: 1 frames name no topic (the header has 2)\n"
                                      : "error: frame 3 names no topic (index 5; the header has 2)\n";
    // The listing's own error comes first, followed by the failed write of standard output, and
    // the status stays 1.
    EXPECT_EQ(result.err, own_error + "error: write standard output: No space left on device\n") << command;
    EXPECT_EQ(result.status, 1) << command;
  }
}

// Help requests print the usage with status 0, and --help wins over a subcommand after it. A
// subcommand without its file prints only the usage with status 2. The other errors add one line
// on standard error. In the UTF-8 case, argument 2 is the file name, with the program path counted
// as argument 0.
TEST(ReplayProgram, UsageAndUsageErrors) {
  const std::pair<Args, Expected> cases[] = {
      {{}, {kUsage, "", 0}},
      {{"-h"}, {kUsage, "", 0}},
      {{"--help", "inspect"}, {kUsage, "", 0}},
      {{"help"}, {kUsage, "", 0}},
      {{"inspect"}, {kUsage, "", 2}},
      {{"dump"}, {kUsage, "", 2}},
      {{""}, {kUsage, "unknown subcommand: \n", 2}},
      {{"Inspect", "session.trlcrec"}, {kUsage, "unknown subcommand: Inspect\n", 2}},
      {{"replay"}, {kUsage, "error: FILE positional argument required\n", 2}},
      {{"replay", "rec", "--topic"}, {kUsage, "error: --topic needs value\n", 2}},
      {{"replay", "a", "b"}, {kUsage, "error: unexpected extra argument: b\n", 2}},
      {{"replay", "rec", "--time-scale", "abc"}, {kUsage, "error: time-scale: invalid float literal\n", 2}},
      // Scales that would stop the replay, run it backwards or never end it.
      {{"replay", "paced.trlcrec", "--time-scale", "0"},
       {kUsage, "error: time-scale: must be from 0.001 to 1000000, got 0\n", 2}},
      {{"replay", "paced.trlcrec", "--time-scale", "-1"},
       {kUsage, "error: time-scale: must be from 0.001 to 1000000, got -1\n", 2}},
      {{"replay", "paced.trlcrec", "--time-scale", "nan"},
       {kUsage, "error: time-scale: must be from 0.001 to 1000000, got nan\n", 2}},
      {{"replay", "paced.trlcrec", "--time-scale", "1e-300"},
       {kUsage, "error: time-scale: must be from 0.001 to 1000000, got 1e-300\n", 2}},
      {{"replay", "paced.trlcrec", "--time-scale", "inf"},
       {kUsage, "error: time-scale: must be from 0.001 to 1000000, got inf\n", 2}},
      {{"replay", "rec", "--inject-domain", "-1"},
       {kUsage, "error: inject-domain: invalid digit found in string\n", 2}},
      {{"replay", "rec", "--topic=x"}, {kUsage, "error: unknown flag: --topic=x\n", 2}},
      {{"inspect", "bad\xFFname"}, {kUsage, "error: argument 2 is not valid UTF-8\n", 2}},
  };
  for (const auto& [args, expected] : cases) expect_run(args, expected);
}

TEST(ReplayProgram, ReplayPrintsTheFramesThatPassTheFilter) {
  // One line per frame in file order; t_delta is the frame's timestamp, and a topic index past the
  // table prints as <oor> without ending the replay.
  const std::string all_lines =
      "REPLAY t_delta=1000000 topic=chatter kind=Alive bytes=3\n"
      "REPLAY t_delta=1500000 topic=odom kind=NotAliveDisposed bytes=0\n"
      "REPLAY t_delta=2500000 topic=<oor> kind=NotAliveUnregistered bytes=4\n"
      "REPLAY t_delta=2000000 topic=chatter kind=Alive bytes=10\n";
  // An empty --topic matches only the frame whose topic prints as <oor>, and a filter that matches
  // nothing still exits 0 with a count of 0. A scale of 1e6 keeps the paced runs short.
  const std::pair<Args, Expected> cases[] = {
      {{"replay", "session.trlcrec"}, {all_lines, "replay: 4 frames emitted\n", 0}},
      {{"replay", "session.trlcrec", "--topic", "odom", "--time-scale", "0.001"},
       {"REPLAY t_delta=1500000 topic=odom kind=NotAliveDisposed bytes=0\n", "replay: 1 frames emitted\n", 0}},
      {{"replay", "--topic", "", "session.trlcrec"},
       {"REPLAY t_delta=2500000 topic=<oor> kind=NotAliveUnregistered bytes=4\n", "replay: 1 frames emitted\n", 0}},
      {{"replay", "session.trlcrec", "--topic", "nosuch"}, {"", "replay: 0 frames emitted\n", 0}},
      {{"replay", "no_frames.trlcrec", "--time-scale", "1e6"}, {"", "replay: 0 frames emitted\n", 0}},
      {{"replay", "truncated.trlcrec", "--time-scale", "1e6"},
       {all_lines.substr(0, all_lines.rfind("REPLAY")),
        "error: read frame: truncated at frame_payload: need 10 bytes, have 9\n", 1}},
      {{"replay", "empty.trlcrec"}, {"", "error: parse header: truncated at magic: need 4 bytes, have 0\n", 1}},
      // Injection fails before any socket opens: the file is read first, and
      // domain 233's port lies beyond 65535.
      {{"replay", "missing.trlcrec", "--inject"},
       {"", "error: read \"missing.trlcrec\": No such file or directory\n", 1}},
      {{"replay", "session.trlcrec", "--inject-domain", "233"},
       {"",
        "trellic: cannot start a participant on domain 233: domain_id too large for SPDP port mapping\n"
        "error: dcps runtime create failed\n",
        1}},
  };
  for (const auto& [args, expected] : cases) expect_run(args, expected);
}

// Only lower bounds: a frame must never go out before it is due.
TEST(ReplayProgram, ReplayWaitsUntilEachFrameIsDue) {
  // paced.trlcrec holds four frames 100 ms apart, starting at 5 s, on alternating topics with
  // payloads of 0 to 3 bytes.
  const std::string lines =
      "REPLAY t_delta=5000000000 topic=chatter kind=Alive bytes=0\n"
      "REPLAY t_delta=5100000000 topic=odom kind=Alive bytes=1\n"
      "REPLAY t_delta=5200000000 topic=chatter kind=Alive bytes=2\n"
      "REPLAY t_delta=5300000000 topic=odom kind=Alive bytes=3\n";
  // From first to last frame is 5300000000 - 5000000000 ns = 300 ms. At scale 2 that takes at
  // least 150 ms, and at scale 1000000 there is no lower bound.
  const std::pair<const char*, std::chrono::milliseconds> cases[] = {
      {"1", std::chrono::milliseconds(300)}, {"2", std::chrono::milliseconds(150)},
      {"1000000", std::chrono::milliseconds(0)}};
  for (const auto& [scale, at_least] : cases) {
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult result = replay({"replay", "paced.trlcrec", "--time-scale", scale});
    // Measured around the whole process, including its start-up, so the elapsed time can only be
    // bounded from below.
    EXPECT_GE(std::chrono::steady_clock::now() - start, at_least) << scale;
    EXPECT_EQ(result.out, lines) << scale;
    EXPECT_EQ(result.err, "replay: 4 frames emitted\n") << scale;
    EXPECT_EQ(result.status, 0) << scale;
  }
}
