#include "tools/interop/tests/peer_recording.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <utility>

#include "tools/interop/tests/peer_process.hpp"

namespace trellic_interop {

using namespace std::chrono_literals;

PeerRecording record_peer(const std::string& topic, std::string_view type_name, std::vector<std::string> peer_args,
                          BridgeStart start) {
  ScratchDir dir;
  const auto file = dir.path() / "peer.trlcrec";
  PeerProcess peer(std::move(peer_args), 15s);
  if (start == BridgeStart::kOnceThePeerIsReady) {
    EXPECT_TRUE(peer.wait_ready(5s)) << "the peer's participant did not appear";
  }
  trellic_testing::ProgramOptions options;
  options.timeout = 30s;
  PeerRecording result;
  result.bridge = trellic_testing::run_program({TRELLIC_RECORDER_BRIDGE, "--out", file.string(), "--topic",
                                                topic + ":" + std::string(type_name), "--duration", "4s"},
                                               options);
  EXPECT_EQ(result.bridge.status, 0) << result.bridge.out << result.bridge.err;
  result.peer = peer.finish();
  EXPECT_EQ(result.peer.status, 0) << result.peer.out << result.peer.err;
  EXPECT_THAT(result.peer.out, ::testing::HasSubstr("acked"));
  result.recording = trellic_recorder_bridge::testing::decode_recording(read_file(file));
  return result;
}

}  // namespace trellic_interop
