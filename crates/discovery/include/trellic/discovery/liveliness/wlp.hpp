#pragma once

// The participant's writer-liveliness endpoint: periodic pulses (participant
// messages from the liveliness writer) that assert the participant's writers
// are alive, and the time of the last pulse heard from each remote
// participant. Pure protocol state: the caller passes the time in and sends
// the datagrams it gets back.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <optional>
#include <vector>

#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/endpoints/submessage_interpreter.hpp"
#include "trellic/rtps/wire/wire_error.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_discovery::wlp {

using trellic_rtps::WireError;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::submessage_interpreter::ReaderBound;
using trellic_rtps::submessage_interpreter::SubmessageContext;
using trellic_rtps::submessages::DataSubmessage;
using trellic_rtps::wire_types::GuidPrefix;
using trellic_rtps::wire_types::SequenceNumber;
using trellic_rtps::wire_types::VendorId;

struct PulseRequest {
  std::vector<std::uint8_t> data;  // at most 4096 octets
  std::uint32_t kind = 0;
};

struct RemoteLiveliness {
  RuntimeTime last_pulse{};  // when the participant's last pulse arrived
  std::uint32_t kind = 0;  // that pulse's kind
};

class WlpEndpoint {
 public:
  // Pulses of participants beyond this many are ignored; known ones are
  // still refreshed.
  static constexpr std::size_t kMaxRemoteParticipants = 1024;

  // A zero period sends no automatic pulse. The first automatic pulse is due
  // at time zero.
  WlpEndpoint(const GuidPrefix& guid_prefix, std::chrono::nanoseconds period,
              VendorId vendor_id = trellic_rtps::wire_types::kTrellicVendorId, SequenceNumber next_sn = 1);

  // The oldest queued manual pulse if there is one, else the automatic pulse
  // when it is due, else nothing. A failed automatic pulse stays due.
  std::expected<std::optional<std::vector<std::uint8_t>>, WireError> tick(RuntimeTime now);

  // One datagram holding one pulse; uses up a sequence number on success.
  std::expected<std::vector<std::uint8_t>, WireError> encode_pulse(const PulseRequest& request);

  // Queues a pulse for the next tick.
  void queue_manual_pulse(PulseRequest request);

  // Whether the submessage is a DATA of the liveliness writer.
  static bool addresses(const ReaderBound& input);

  // Records the pulse the DATA carries; true when a remote participant was
  // recorded or refreshed.
  bool handle_data(const SubmessageContext& context, const DataSubmessage& data, RuntimeTime now);

  const std::map<GuidPrefix, RemoteLiveliness>& remote_participants() const { return remote_; }
  RuntimeTime next_due() const { return next_due_; }

 private:
  std::deque<PulseRequest> manual_queue_;
  std::chrono::nanoseconds period_;
  RuntimeTime next_due_{};
  SequenceNumber next_sn_;
  std::map<GuidPrefix, RemoteLiveliness> remote_;
  GuidPrefix guid_prefix_;
  VendorId vendor_id_;
};

}  // namespace trellic_discovery::wlp
