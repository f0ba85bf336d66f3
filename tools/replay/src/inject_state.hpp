#pragma once

// Re-injection into a live domain: a participant and one writer per topic
// name and data representation, created when the first such frame goes out.
// The writers offer reliable delivery, which serves reliable and best-effort
// readers alike. A frame that kept its encapsulation goes out behind that
// header from a writer that announces its representation alone; frames of
// older recordings go out as the writer frames them. The writers are released
// before the runtime, so releasing the runtime stops the participant.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "writer_runtime.hpp"

namespace trellic_replay {

// How long injection waits after its last write for the acknowledgements.
inline constexpr std::chrono::milliseconds kAcknowledgementWait{5000};
// Past that wait, the writers whose readers still acknowledge (a subscriber
// paused until late in the wait, catching up) are given more time, one
// kAcknowledgementProgressSlice at a time while a slice brings
// acknowledgements to any writer, up to kAcknowledgementWaitLongest from the
// call. Slices are whole seconds from the call, the same for every writer: a
// slice in which no writer's readers acknowledged anything ends the wait.
inline constexpr std::chrono::milliseconds kAcknowledgementProgressSlice{1000};
inline constexpr std::chrono::milliseconds kAcknowledgementWaitLongest{15000};

class InjectState {
 public:
  explicit InjectState(WriterRuntime& runtime) : runtime_(runtime) {}
  InjectState(const InjectState&) = delete;
  InjectState& operator=(const InjectState&) = delete;
  // Releases the writers and then the runtime, once started.
  ~InjectState();

  // Starts the participant on `domain` and waits up to 5 s for a peer; the
  // error is "dcps runtime create failed".
  std::expected<void, std::string> start(std::uint32_t domain);

  // Publishes the payload unchanged on the writer of the topic name and the
  // frame's representation. The first such frame creates the writer with this
  // type name and waits up to 2 s for a matched reader; later frames reuse it,
  // whatever their type name. A frame written while the writer has no matched
  // reader is noted: it reaches nobody.
  std::expected<void, std::string> publish(std::string_view topic, std::string_view type_name,
                                           std::optional<std::array<std::uint8_t, 2>> encapsulation,
                                           std::span<const std::uint8_t> payload);

  // Waits, at most kAcknowledgementWait from the call (made right after the
  // last write), or longer while acknowledgements keep arriving (see
  // kAcknowledgementProgressSlice), until the matched reliable readers of
  // every writer have acknowledged every frame; best-effort readers are not
  // waited for. The problems found, one text each, empty when there are
  // none: frames that went out with no reader matched, writers whose counts
  // failed, frames a writer gave up for a reader that stopped acknowledging
  // them, readers that were lost (their participant's lease ended) and came
  // back, each named once with the frames written while it was away from
  // the first it had not acknowledged ("N frames of TOPIC went out while a
  // reader of PARTICIPANT was away (its participant's lease ended)"; what
  // was given up for it is not counted among the frames given up), and
  // frames that stayed unacknowledged.
  std::vector<std::string> confirm_delivery();

  // One text per matched reliable reader that a writer met after frames of
  // its topic had gone out, with the number of those frames: "N frames of
  // TOPIC went out before a reader of PARTICIPANT matched" (the GUID prefix
  // of the reader's participant in hex), in writer order; not a reader that
  // was lost and came back (confirm_delivery names it). Read after
  // confirm_delivery, from the readers matched then.
  std::vector<std::string> late_readers();

 private:
  using Clock = WriterRuntime::Clock;
  // Waits until `until` for each writer in turn whose count is still owed
  // (neither 0 nor failed) and sets its count: the counts of one slice's end.
  void wait_for_acknowledgements_until(const std::vector<WriterRuntime::WriterId>& writers,
                                       std::vector<std::optional<std::uint64_t>>& counts, Clock::time_point until);

  WriterRuntime& runtime_;
  bool started_ = false;
  // Looked up by the frame's view of the name, without a copy.
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
  };
  struct Writer {
    WriterRuntime::WriterId id;
    std::uint64_t frames_unmatched = 0;  // written while no reader was matched
  };
  // Per representation: none (frames without encapsulation), XCDR1, XCDR2.
  std::array<std::unordered_map<std::string, Writer, NameHash, std::equal_to<>>, 3> writers_;
};

}  // namespace trellic_replay
