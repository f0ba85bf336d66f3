#pragma once

// How a reliable writer takes its readers' requests for repairs and answers
// them, within bounds that no reader, real or forged, can push:
// - a request whose count is not newer than the last one taken from that
//   reader is a repeat and changes nothing;
// - an ACKNACK names what the reader misses now, so it replaces the samples
//   asked for before, and takes samples of at most kRepairBytesPerRequest
//   octets (its first one whatever its size): the reader asks for the rest
//   once it has these;
// - the fragments a reader has asked for and not been sent come to at most
//   kFragmentRepairBytes octets, what one NACK_FRAG can name of the largest
//   fragments;
// - the repairs to one reader leave at kRepairBytesPerPeriod octets per
//   heartbeat period and at most kRepairBurstBytes at once, so that a
//   backlog does not overflow the reader's socket buffer; what does not fit
//   waits in the requests for a later tick.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/endpoints/history_cache.hpp"
#include "trellic/rtps/endpoints/reader_proxy.hpp"
#include "trellic/rtps/endpoints/writer_datagrams.hpp"
#include "trellic/rtps/wire/submessages.hpp"
#include "trellic/rtps/wire/wire_error.hpp"

namespace trellic_rtps::writer_repairs {

using history_cache::HistoryCache;
using message_builder::LocatorList;
using message_builder::MessageBuilder;
using message_builder::OutboundDatagram;
using reader_proxy::ReaderProxy;
using runtime_clock::RuntimeTime;
using wire_types::SequenceNumber;

inline constexpr std::uint64_t kRepairBytesPerRequest = 1 << 20;
inline constexpr std::uint64_t kFragmentRepairBytes = 256 * 65536;
inline constexpr std::uint64_t kRepairBytesPerPeriod = 8 << 20;
inline constexpr std::int64_t kRepairBurstBytes = 256 * 1024;

// Whether a request with count is newer than the last one taken (a request
// without a count, from a caller that is not the wire, always is); records
// it when it is. Counts wrap.
bool take_count(std::optional<std::uint32_t>& last, std::optional<std::uint32_t> count);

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

// Adds to the reader's allowance what the time since the last refill earns.
void refill_allowance(ReaderProxy& proxy, RuntimeTime now, std::chrono::nanoseconds heartbeat_period);

// Fragment repairs, each in a datagram of its own, while the allowance lasts.
std::expected<void, WireError> repair_fragments(ReaderProxy& proxy, const HistoryCache& history,
                                                const writer_datagrams::WriterIdentity& identity,
                                                const LocatorList& targets, std::vector<OutboundDatagram>& out);

// Sample repairs packed into builder (a fragmented sample in datagrams of its
// own), while the allowance lasts: first one GAP for the samples asked for
// from before the reader's start.
std::expected<void, WireError> repair_samples(ReaderProxy& proxy, const HistoryCache& history,
                                              const writer_datagrams::WriterIdentity& identity,
                                              MessageBuilder& builder, const LocatorList& targets,
                                              std::vector<OutboundDatagram>& out);

}  // namespace trellic_rtps::writer_repairs
