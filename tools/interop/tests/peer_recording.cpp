#include "peer_recording.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <utility>

#include "peer_process.hpp"
#include "trellic/recorder-bridge/testing/background_program.hpp"

namespace trellic_interop {

using namespace std::chrono_literals;

PeerRecording record_peer(const std::string& topic, std::string_view type_name, std::vector<std::string> peer_args,
                          BridgeStart start, const PeerProgram& program, std::chrono::seconds duration) {
  ScratchDir dir;
  const auto file = dir.path() / "peer.trlcrec";
  const auto err = dir.path() / "bridge.err";
  const bool reliable = std::ranges::find(peer_args, "best-effort") == peer_args.end();
  // Both programs get time to start and to finish beside the recording.
  PeerProcess peer(program, std::move(peer_args), duration + 15s);
  if (start == BridgeStart::kOnceThePeerIsReady) {
    EXPECT_TRUE(peer.wait_ready(5s)) << "the peer's participant did not appear";
  }
  trellic_recorder_bridge::testing::BackgroundProgram bridge(
      {TRELLIC_RECORDER_BRIDGE, "--out", file.string(), "--topic", topic + ":" + std::string(type_name), "--duration",
       std::to_string(duration.count()) + "s"},
      err.string());
  PeerRecording result;
  result.peer = peer.finish();
  // A reliable writer that had every sample acknowledged has handed them all
  // to the bridge's reader, which writes what it acknowledged when stopped:
  // the duration is only a bound then. What a best-effort writer sent may
  // still be on its way, so that recording runs for the whole duration.
  // The peer prints "matched" before it writes, "acked" (or "not acked") last.
  if (reliable && result.peer.out.find("\nacked\n") != std::string::npos) bridge.send(SIGINT);
  const auto ending = bridge.wait(duration + 35s);
  result.bridge.out = bridge.out();
  const auto said = read_file(err);
  result.bridge.err.assign(said.begin(), said.end());
  result.bridge.timed_out = !ending.has_value();
  if (ending) {
    result.bridge.status = ending->status;
    result.bridge.signal = ending->signal;
  }
  // A loss the bridge reports makes its status 1, and only that: whether
  // samples may be missing is for each test to judge.
  const bool said_lost = result.bridge.err.find("the recording is incomplete") != std::string::npos;
  EXPECT_EQ(result.bridge.status, said_lost ? 1 : 0) << result.bridge.out << result.bridge.err;
  EXPECT_EQ(result.peer.status, 0) << result.peer.out << result.peer.err;
  EXPECT_THAT(result.peer.out, ::testing::HasSubstr("acked"));
  result.recording = trellic_recorder_bridge::testing::decode_recording(read_file(file));
  return result;
}

std::vector<std::string> expected_lines(std::uint32_t count, std::uint32_t size) {
  std::vector<std::string> lines;
  for (std::uint32_t seq = 1; seq <= count; ++seq) {
    lines.push_back("sample " + std::to_string(seq) + " " + std::to_string(size) + " ok");
  }
  return lines;
}

std::string inject_to_peer(const std::vector<std::uint8_t>& recording, std::vector<std::string> peer_args,
                           const PeerProgram& program) {
  ScratchDir dir;
  const auto file = dir.path() / "replay.trlcrec";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(recording.data()), static_cast<std::streamsize>(recording.size()));
  PeerProcess peer(program, std::move(peer_args), 15s);
  EXPECT_TRUE(peer.wait_ready(5s));
  trellic_testing::ProgramOptions options;
  options.timeout = 30s;
  const auto replayed = trellic_testing::run_program({TRELLIC_REPLAY, "replay", file.string(), "--inject"}, options);
  EXPECT_EQ(replayed.status, 0) << replayed.out << replayed.err;
  const auto received = peer.finish();
  EXPECT_EQ(received.status, 0) << received.out << received.err;
  return received.out;
}

}  // namespace trellic_interop
