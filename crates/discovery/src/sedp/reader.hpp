#pragma once

// The two SEDP announcement readers: reliable readers whose released samples
// are decoded as publication or subscription data.

#include <span>
#include <utility>
#include <vector>

#include "crates/rtps/src/discovery_data/publication_data.hpp"
#include "crates/rtps/src/endpoints/reliable_reader.hpp"
#include "crates/rtps/src/endpoints/submessage_interpreter.hpp"
#include "crates/rtps/src/discovery_data/subscription_data.hpp"
#include "crates/rtps/src/wire/wire_types.hpp"

namespace trellic_discovery::sedp::reader {

using trellic_rtps::reliable_reader::DeliveredSample;
using trellic_rtps::reliable_reader::Duration;
using trellic_rtps::reliable_reader::ReliableReader;
using trellic_rtps::submessage_interpreter::ReaderBound;
using trellic_rtps::submessage_interpreter::SubmessageContext;
using trellic_rtps::wire_types::Guid;
using trellic_rtps::wire_types::GuidPrefix;
using trellic_rtps::wire_types::VendorId;

// A reader with the SEDP configuration (acknowledgements at once, 256 samples
// of reorder room per writer, at most 64 samples of up to 1 MiB under
// assembly) and no writers yet: remote SEDP writers are added as their
// participants are discovered.
ReliableReader make_sedp_reader(const Guid& guid, VendorId vendor_id);

// handle feeds a submessage to the reliable reader and decodes the samples it
// releases, in release order, reading vendor parameters only when the
// sending participant's vendor is ours. A sample that does not decode (a
// peer's key-only dispose message, say) is skipped on its own; the samples
// released with it are still returned.
template <typename Record>
class SedpReader {
 public:
  explicit SedpReader(ReliableReader reader) : reader_(std::move(reader)) {}

  std::vector<Record> handle(const SubmessageContext& context, const ReaderBound& input, Duration now) {
    // Released samples all come from the writer the submessage names, so the
    // context's vendor is theirs.
    return decode(trellic_rtps::submessage_interpreter::feed(reader_, context, input, now), context.source_vendor);
  }

  ReliableReader& reliable_reader() { return reader_; }

 private:
  static std::vector<Record> decode(const std::vector<DeliveredSample>& samples, const VendorId& sender_vendor) {
    std::vector<Record> records;
    records.reserve(samples.size());
    for (const auto& sample : samples) {
      if (auto record = Record::from_pl_cdr_le(sample.payload.span(), sender_vendor)) {
        records.push_back(std::move(*record));
      }
    }
    return records;
  }

  ReliableReader reader_;
};

using SedpPublicationsReader = SedpReader<trellic_rtps::publication_data::PublicationBuiltinTopicData>;
using SedpSubscriptionsReader = SedpReader<trellic_rtps::subscription_data::SubscriptionBuiltinTopicData>;

}  // namespace trellic_discovery::sedp::reader
