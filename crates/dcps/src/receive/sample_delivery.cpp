/*
 * Turns the changes a reliable reader released into user samples and delivers them.
 * append_user_samples maps each change through delivered_to_user_sample, which refills recycled
 * buffers. send_to_channel, or ReleasedSamples::deliver with the listener first, then hands the
 * batch to the channel.
 */
#include "receive/sample_delivery.hpp"

#include <algorithm>
#include <variant>

#include "trellic/rtps/endpoints/metrics.hpp"

namespace trellic_dcps::runtime {

namespace {

constexpr std::size_t kEncapsulationHeaderSize = 4;
// Bit n set: encapsulation identifier n is accepted.
constexpr std::uint16_t kAcceptedIdentifiers = 0x0FCF;

// The writer pads the serialized data to a multiple of four octets and
// announces how many octets it added in the two low bits of the last option
// octet; they are no part of the sample. A count beyond the data is ignored.
std::size_t padding_octets(std::span<const std::uint8_t> serialized) {
  // Takes the two low bits of option octet 3. For example, 16 octets with 0x02 give 2, so the
  // sample is octets 4 to 13.
  const std::size_t padding = serialized[3] & 0x03;
  // Callers check the size first, so the subtraction never wraps; 5 octets that announce 3 give 0.
  return padding <= serialized.size() - kEncapsulationHeaderSize ? padding : 0;
}

}  // namespace

bool is_accepted_encapsulation(std::span<const std::uint8_t> serialized) {
  if (serialized.size() < kEncapsulationHeaderSize) return false;
  // Read big-endian from the first two octets: 0x00 then 0x01 gives 1.
  const unsigned identifier = static_cast<unsigned>(serialized[0]) << 8 | serialized[1];
  // The bound keeps the shift within the mask's 16 bits, so any larger identifier is refused.
  return identifier < 16 && (kAcceptedIdentifiers >> identifier & 1) != 0;
}

std::optional<UserSample> delivered_to_user_sample(
    const trellic_rtps::reliable_reader::DeliveredSample& sample,
    const std::map<trellic_rtps::wire_types::Guid, std::int32_t>& writer_strengths,
    std::optional<UserSample> recycled) {
  const auto payload = sample.payload.span();
  if (sample.kind != trellic_rtps::history_cache::ChangeKind::Alive) {
    UserSample::Lifecycle lifecycle{.change_kind = sample.kind, .instance_key = {}};
    if (sample.key_hash) {
      std::copy(sample.key_hash->begin(), sample.key_hash->end(), lifecycle.instance_key.begin());
    } else {
      // Copies from the payload's first octet, header included; a shorter payload leaves the
      // remaining key octets zero.
      std::copy_n(payload.begin(), std::min(payload.size(), lifecycle.instance_key.size()),
                  lifecycle.instance_key.begin());
    }
    return UserSample{lifecycle};
  }
  if (!is_accepted_encapsulation(payload)) return std::nullopt;
  const auto strength = writer_strengths.find(sample.writer_guid);
  std::vector<std::uint8_t> bytes;
  if (recycled) {
    // Only a recycled data sample lends its buffer; a recycled lifecycle sample is discarded.
    if (auto* data = std::get_if<UserSample::Data>(&recycled->value)) bytes = std::move(data->payload);
  }
  // assign overwrites the contents and keeps the reused capacity when it is large enough.
  bytes.assign(payload.begin() + kEncapsulationHeaderSize, payload.end() - padding_octets(payload));
  return UserSample{UserSample::Data{
      .payload = std::move(bytes),
      .writer_guid = sample.writer_guid,
      .ownership_strength = strength == writer_strengths.end() ? 0 : strength->second,
      .encapsulation = {payload[0], payload[1]},
  }};
}

std::size_t append_user_samples(std::span<const trellic_rtps::reliable_reader::DeliveredSample> released,
                                const std::map<trellic_rtps::wire_types::Guid, std::int32_t>& writer_strengths,
                                std::vector<UserSample>& spares, std::vector<UserSample>& samples) {
  std::size_t bytes = 0;
  for (const auto& sample : released) {
    std::optional<UserSample> spare;
    if (!spares.empty()) {
      // Every change consumes a spare, whether it becomes a lifecycle sample or is refused, not
      // only a data sample.
      spare = std::move(spares.back());
      spares.pop_back();
    }
    if (auto user_sample = delivered_to_user_sample(sample, writer_strengths, std::move(spare))) {
      bytes += channel_bytes(*user_sample);
      samples.push_back(std::move(*user_sample));
    } else {
      // Only an alive change with a refused encapsulation reaches this branch.
      trellic_rtps::metrics::counters().unknown_encapsulation->inc();
    }
  }
  return bytes;
}

void send_to_channel(bool reliable, const sample_channel::Sender<UserSample>& sample_tx,
                     std::vector<UserSample>& samples) {
  // Dropping is allowed only for a best-effort reader; the returned count is what was lost.
  const std::size_t dropped = sample_tx.send_all(samples, channel_bytes, !reliable);
  if (dropped > 0) trellic_rtps::metrics::counters().reader_channel_overflow->add(dropped);
}

void ReleasedSamples::deliver() {
  if (samples.empty() || !sample_tx) return;
  if (listener && listener->installed()) {
    for (const UserSample& sample : samples) {
      // Lifecycle samples skip the listener but still reach the channel.
      if (const auto* data = std::get_if<UserSample::Data>(&sample.value)) listener->call(data->payload);
    }
  }
  send_to_channel(reliable, *sample_tx, samples);
}

}  // namespace trellic_dcps::runtime
