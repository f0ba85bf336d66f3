#pragma once

// How a reliable writer takes its readers' requests for repairs and answers
// them, within bounds that no reader, real or forged, can push, however many
// reader ids it announces:
// - a request whose count is not newer than the last one taken from that
//   reader is a repeat and changes nothing for kRepeatQuietTime (500 ms)
//   after that one; then it is taken again, so that a reader whose counts
//   started again (it matched anew while its proxy was kept) is served
//   again, and a repeated count is answered at most once per that time;
// - an ACKNACK names what the reader misses now, so it replaces the samples
//   asked for before, and takes samples of at most kRepairBytesPerRequest
//   (1 MiB) (its first one whatever its size): the reader asks for the rest
//   once it has these;
// - the fragments a reader has asked for and not been sent come to at most
//   kFragmentRepairBytes (16 MiB), what one NACK_FRAG can name of the
//   largest fragments;
// - the repairs to one reader leave at kRepairBytesPerPeriod (8 MiB) per
//   heartbeat period and at most kRepairBurstBytes (256 KiB) in one tick, so
//   that a backlog does not overflow the reader's socket buffer; a
//   fragmented sample asked for whole leaves in fragments within the same
//   allowance, the rest in later ticks;
// - the repairs of one writer to all its readers together leave at
//   kWriterRepairBytesPerPeriod (16 MiB) per heartbeat period and at most
//   kWriterRepairBurstBytes (512 KiB) in one tick, taken by the readers in
//   turns (see WriterRepairBudget): two readers can each be repaired at
//   their full pace, and more reader ids only divide it;
// - what does not fit waits in the requests for a later tick; an allowance
//   overshoots by at most the one datagram that crossed it and pays that
//   back from its next refill.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/endpoints/history_cache.hpp"
#include "trellic/rtps/endpoints/reader_proxy.hpp"
#include "trellic/rtps/endpoints/repair_allowance.hpp"
#include "trellic/rtps/endpoints/writer_datagrams.hpp"
#include "trellic/rtps/wire/submessages.hpp"
#include "trellic/rtps/wire/wire_error.hpp"

namespace trellic_rtps::writer_repairs {

using history_cache::HistoryCache;
using message_builder::LocatorList;
using message_builder::MessageBuilder;
using message_builder::OutboundDatagram;
using reader_proxy::ReaderProxy;
using reader_proxy::RequestCount;
using repair_allowance::WriterRepairBudget;
using runtime_clock::RuntimeTime;
using wire_types::SequenceNumber;

inline constexpr std::chrono::nanoseconds kRepeatQuietTime = std::chrono::milliseconds(500);
inline constexpr std::uint64_t kRepairBytesPerRequest = 1 << 20;
inline constexpr std::uint64_t kFragmentRepairBytes = 256 * 65536;
inline constexpr std::uint64_t kRepairBytesPerPeriod = 8 << 20;
inline constexpr std::int64_t kRepairBurstBytes = 256 * 1024;
inline constexpr std::uint64_t kWriterRepairBytesPerPeriod = 16 << 20;
inline constexpr std::int64_t kWriterRepairBurstBytes = 512 * 1024;

// Whether a request with count is to be taken (a request without a count,
// from a caller that is not the wire, always is): when the count is newer
// than the last one taken, or kRepeatQuietTime has passed since that one.
// Records it when it is. Counts wrap.
bool take_count(std::optional<RequestCount>& last, std::optional<RequestCount> count);

// Records what an ACKNACK with bitmap base asks for (requested: its set bits)
// in place of what the reader asked for before: samples above its
// acknowledgement as requests, older ones as samples from before its start.
// Nothing beyond last_sn is taken.
void record_sample_requests(ReaderProxy& proxy, const HistoryCache& history, SequenceNumber base,
                            std::span<const SequenceNumber> requested, SequenceNumber last_sn);

// Records the fragments a NACK_FRAG asks for, in place of what the reader
// asked for of that sample before. fragment_size is the one used towards
// the reader.
void record_fragment_requests(ReaderProxy& proxy, const HistoryCache& history,
                              const submessages::NackFragSubmessage& nackfrag, std::uint32_t fragment_size,
                              SequenceNumber last_sn);

// Refills the writer's and the reader's allowances for a tick and returns
// the octets the reader may be sent in it. A tick's allowance pays for every
// repair that leaves until the owner's next tick, tick_period after it: a
// call within that time (answering a request between two ticks) draws on
// what the tick left, and each reader's allowance is refilled once per tick.
// Without a tick period, reader_index (the reader's place among the writer's
// readers, which a tick visits in order) tells ticks apart: a lower or equal
// index, or another time, starts a new one.
std::int64_t open_repairs(WriterRepairBudget& budget, ReaderProxy& proxy, std::size_t reader_index, RuntimeTime now,
                          std::chrono::nanoseconds heartbeat_period, std::chrono::nanoseconds tick_period);
// Takes what the reader was sent, sent octets, from both allowances.
void charge_repairs(WriterRepairBudget& budget, ReaderProxy& proxy, std::int64_t sent);

// Fragment repairs, each in a datagram of its own, while left lasts (each
// takes its octets from left).
std::expected<void, WireError> repair_fragments(ReaderProxy& proxy, const HistoryCache& history,
                                                const writer_datagrams::WriterIdentity& identity,
                                                const LocatorList& targets, std::int64_t& left,
                                                std::vector<OutboundDatagram>& out);

// Sample repairs packed into builder (a fragmented sample in datagrams of its
// own, as many fragments as left allows), while left lasts: first one GAP
// for the samples asked for from before the reader's start.
std::expected<void, WireError> repair_samples(ReaderProxy& proxy, const HistoryCache& history,
                                              const writer_datagrams::WriterIdentity& identity,
                                              MessageBuilder& builder, const LocatorList& targets, std::int64_t& left,
                                              std::vector<OutboundDatagram>& out);

}  // namespace trellic_rtps::writer_repairs
