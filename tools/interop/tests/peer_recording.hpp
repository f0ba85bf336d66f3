#pragma once

// The recorder bridge recording one topic while the independent peer
// publishes on it: what the bridge wrote, decoded, and what both programs
// reported.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "trellic/testing/run_program.hpp"
#include "peer_process.hpp"
#include "trellic/recorder-bridge/testing/decoded_recording.hpp"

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

// Runs the peer program with peer_args (a "publish" run) and the bridge
// recording topic, announced with type_name, for duration, or until a
// reliable peer reported its samples acknowledged (the bridge is stopped
// with SIGINT then). Expects both programs to end successfully and the peer
// to report its samples acknowledged.
PeerRecording record_peer(const std::string& topic, std::string_view type_name, std::vector<std::string> peer_args,
                          BridgeStart start = BridgeStart::kOnceThePeerIsReady,
                          const PeerProgram& program = first_peer(),
                          std::chrono::seconds duration = std::chrono::seconds(4));

// The "sample SEQ SIZE ok" lines of samples 1..count with size body bytes.
std::vector<std::string> expected_lines(std::uint32_t count, std::uint32_t size);

// Injects the recording (its bytes) with trellic-replay while the peer
// program subscribes with peer_args; expects both to end successfully and
// returns what the peer printed.
std::string inject_to_peer(const std::vector<std::uint8_t>& recording, std::vector<std::string> peer_args,
                           const PeerProgram& program = first_peer());

}  // namespace trellic_interop
