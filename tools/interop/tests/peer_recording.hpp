#pragma once

// The recorder bridge recording one topic while the independent peer
// publishes on it: what the bridge wrote, decoded, and what both programs
// reported.

#include <string>
#include <string_view>
#include <vector>

#include "testing/src/run_program.hpp"
#include "tools/recorder-bridge/tests/decoded_recording.hpp"

namespace trellic_interop {

struct PeerRecording {
  trellic_testing::ProgramResult bridge;
  trellic_testing::ProgramResult peer;
  trellic_recorder_bridge::testing::DecodedRecording recording;
};

// When the bridge starts beside the peer.
enum class BridgeStart {
  kOnceThePeerIsReady,  // after the peer's participant exists
  kTogetherWithThePeer,  // at once, so first contact must be prompt
};

// Runs the peer with peer_args (a "publish" run) and the bridge recording
// topic, announced with type_name, for 4 s. Expects both programs to end
// successfully and the peer to report its samples acknowledged.
PeerRecording record_peer(const std::string& topic, std::string_view type_name, std::vector<std::string> peer_args,
                          BridgeStart start = BridgeStart::kOnceThePeerIsReady);

}  // namespace trellic_interop
