#pragma once

// The two SEDP announcement readers: reliable readers whose released samples
// are decoded as publication or subscription data.

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "trellic/discovery/departure/departure.hpp"
#include "trellic/rtps/clock/runtime_clock.hpp"
#include "trellic/rtps/discovery_data/publication_data.hpp"
#include "trellic/rtps/endpoints/reliable_reader.hpp"
#include "trellic/rtps/endpoints/submessage_interpreter.hpp"
#include "trellic/rtps/discovery_data/subscription_data.hpp"
#include "trellic/rtps/wire/wire_types.hpp"

namespace trellic_discovery::sedp::reader {

using trellic_rtps::reliable_reader::DeliveredSample;
using trellic_rtps::reliable_reader::ReliableReader;
using trellic_rtps::runtime_clock::RuntimeTime;
using trellic_rtps::submessage_interpreter::ReaderBound;
using trellic_rtps::submessage_interpreter::SubmessageContext;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::GuidPrefix;
using trellic_rtps::wire_types::SequenceNumber;
using trellic_rtps::wire_types::VendorId;

// Every 100 ms for 5 s: long enough for the writer's participant to take
// our announcement of the participant first.
inline constexpr trellic_rtps::reliable_reader::PreemptiveAckNacks kSedpPreemptiveAckNacks{
    .count = 50, .interval = std::chrono::milliseconds(100)};

// A reader with the SEDP configuration (acknowledgements at once, 256 samples
// and no more than one participant's announcement budget of reorder room per
// writer, at most 64 samples of up to 1 MiB under assembly) and no writers
// yet: remote SEDP writers are added as their participants are discovered.
// Until a remote SEDP writer is heard from, the reader sends it
// kSedpPreemptiveAckNacks: a participant that lost ours past its lease while
// ours kept it (it was stopped, say) takes our readers as acknowledged
// through and sends them nothing until an ACKNACK asks for a HEARTBEAT.
ReliableReader make_sedp_reader(const Guid& guid, VendorId vendor_id);

// What one submessage made a SEDP reader release: the announcements that
// decode, the endpoints announced as gone (disposed or unregistered), and
// how many announcements and departures named an endpoint of another
// participant than the sending one (refused: a participant speaks only for
// its own endpoints).
template <typename Record>
struct SedpDelivery {
  std::vector<Record> records;
  std::vector<Guid> departed;
  std::size_t foreign = 0;
  // Samples released that neither decode nor name a departed endpoint.
  std::size_t undecodable = 0;
};

// handle feeds a submessage to the reliable reader and decodes the samples it
// releases, in release order, reading vendor parameters only when the
// sending participant's vendor is ours. A departure is known by its status
// info; a sample that neither decodes nor announces a departure is skipped
// on its own (counted in undecodable), and the samples released with it are
// still returned. An
// announcement or departure of another participant's endpoint is refused.
template <typename Record>
class SedpReader {
 public:
  explicit SedpReader(ReliableReader reader) : reader_(std::move(reader)) {}

  SedpDelivery<Record> handle(const SubmessageContext& context, const ReaderBound& input, RuntimeTime now) {
    // A departure whose DATA lacks the key flag is released as an alive
    // sample: it is known by the submessage that carried it.
    std::optional<std::pair<SequenceNumber, Guid>> carried;
    if (const auto* data = input.data()) {
      if (auto gone = departure::departed(*data, departure::kPidEndpointGuid)) carried.emplace(data->writer_sn, *gone);
    }
    // Released samples all come from the writer the submessage names, so the
    // context's vendor is theirs.
    return decode(trellic_rtps::submessage_interpreter::feed(reader_, context, input, now), context.source_vendor,
                  carried);
  }

  ReliableReader& reliable_reader() { return reader_; }
  const ReliableReader& reliable_reader() const { return reader_; }

 private:
  static SedpDelivery<Record> decode(const std::vector<DeliveredSample>& samples, const VendorId& sender_vendor,
                                     const std::optional<std::pair<SequenceNumber, Guid>>& carried) {
    SedpDelivery<Record> delivery;
    delivery.records.reserve(samples.size());
    for (const auto& sample : samples) {
      // A participant speaks for its own endpoints only: the prefix of the
      // SEDP writer that released the sample is the sender's.
      auto keep_own = [&](const Guid& endpoint) {
        if (endpoint.prefix == sample.writer_guid.prefix) return true;
        ++delivery.foreign;
        return false;
      };
      if (carried && carried->first == sample.sn) {
        if (keep_own(carried->second)) delivery.departed.push_back(carried->second);
      } else if (sample.kind != trellic_rtps::history_cache::ChangeKind::Alive) {
        const auto gone = departed_key(sample);
        if (!gone) {
          ++delivery.undecodable;
        } else if (keep_own(*gone)) {
          delivery.departed.push_back(*gone);
        }
      } else if (auto record = Record::from_pl_cdr_le(sample.payload.span(), sender_vendor)) {
        if (keep_own(record->endpoint_guid)) delivery.records.push_back(std::move(*record));
      } else {
        ++delivery.undecodable;
      }
    }
    return delivery;
  }

  static std::optional<Guid> departed_key(const DeliveredSample& sample) {
    if (sample.key_hash) return Guid::from_bytes(sample.key_hash->data());
    return departure::guid_in_serialized_key(sample.payload.span(), departure::kPidEndpointGuid);
  }

  ReliableReader reader_;
};

using SedpPublicationsReader = SedpReader<trellic_rtps::publication_data::PublicationBuiltinTopicData>;
using SedpSubscriptionsReader = SedpReader<trellic_rtps::subscription_data::SubscriptionBuiltinTopicData>;

}  // namespace trellic_discovery::sedp::reader
