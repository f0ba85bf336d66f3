#pragma once

// Delivery to one local user reader of the submessages a datagram carries
// for it. Consecutive submessages for the same reader form a run: one slot
// lookup, one hold of the slot's lock, and one hand-over of the samples the
// run released to the reader's channel, made before a HEARTBEAT is read,
// again after it (before any acknowledgement is built) when it released
// more, and at the end of the run. With a listener
// installed, each DATA ends its run so that the listener sees its samples
// after the lock is released and before the channel does.
//
// Back-pressure: a reliable reader stops accepting from its writers while its
// channel is paused at its bounds, and accepts again once the consumer has
// taken the channel down; a best-effort reader's channel drops its oldest
// samples instead (counted).

#include <cstddef>
#include <optional>
#include <vector>

#include "receive/dispatcher.hpp"
#include "runtime/runtime_core.hpp"

namespace trellic_dcps::runtime {

class UserReaderRun {
 public:
  // Answers go to outbox, to be sent after the run.
  UserReaderRun(RuntimeCore& runtime, RuntimeTime now, Outbox& outbox);
  UserReaderRun(const UserReaderRun&) = delete;
  UserReaderRun& operator=(const UserReaderRun&) = delete;
  ~UserReaderRun();

  // Feeds a reader-bound submessage to the reader reader_id names (slot, when
  // given, is its slot, else it is looked up). A reader without a slot, or
  // with a poisoned one, drops it; with only_if_matched, so does a reader
  // that is not matched with the submessage's writer. A submessage that
  // reaches implausibly far ahead of its writer (ReliableReader::skip_is_plausible)
  // is dropped and counted. Without only_if_matched, a sample for a reader
  // that does not know its writer, or for no reader at all, is counted
  // (count_unknown_writer_sample).
  void feed(const EntityId& reader_id, const SubmessageContext& context, const ReaderBound& input,
            const ReaderSlotRef* slot = nullptr, bool only_if_matched = false);
  // Ends the run: hands its samples over and releases the slot's lock.
  void finish();

 private:
  // Under the slot's lock: the pending samples into the channel.
  void hand_over(UserReaderSlot& slot);
  // Under the slot's lock: pause or resume the reader by its channel's load,
  // counting pending_items samples of pending_bytes octets about to enter it.
  void regulate(UserReaderSlot& slot, std::size_t pending_items, std::size_t pending_bytes);

  RuntimeCore& runtime_;
  RuntimeTime now_;
  Outbox& outbox_;
  EntityId reader_id_{};
  ReaderSlotRef slot_ref_;
  std::optional<OrderedMutex<UserReaderSlot>::Guard> slot_;
  std::vector<UserSample> samples_;
  std::size_t pending_bytes_ = 0;
};

// Counts a sample whose writer the reader it is for does not know
// (Refusal::kUnknownWriter): a DATA, or the DATA_FRAG that carries a sample's
// first fragment, so that a sample counts once however many fragments it
// has. Samples that arrive just before their writer is matched count as
// well; whether the writer repairs them later is kept by writer and number
// (refused_samples) once note_refused_samples has judged the datagram, for
// a user writer's samples to a reader of ours only.
// Nothing counts on a thread that count_unknown_writers_on_this_thread(false)
// set.
// Which reader it was refused for: one that names no reader of ours (gone, or
// never there), the reader it names, or every reader matched with its
// writer when none is.
enum class RefusedFor { kNoReader, kItsReader, kAnyReader };
void count_unknown_writer_sample(const SubmessageContext& context, const ReaderBound& input, RefusedFor refused_for);
// Keeps the samples counted so far in this thread's datagram as refused,
// proven as the sender's when its participant is known and the address is
// one of its own. Takes the participants' lock: called with no other lock
// held, once the datagram is dispatched.
void note_refused_samples(RuntimeCore& runtime, const trellic_rtps::announced_sources::Sender& sender);
// The thread of the user multicast socket counts nothing: the group carries
// the samples of writers for the readers of every participant that shares
// it.
void count_unknown_writers_on_this_thread(bool counted);

// Called by a reader's consumer once a take lifted the pause of its channel:
// the reader accepts again and its acknowledgements, which ask for what it
// dropped meanwhile, leave at once.
void resume_user_reader(RuntimeCore& runtime, const EntityId& reader);

}  // namespace trellic_dcps::runtime
