/*
 * Encodes builtin-topic samples as flat little-endian octets. A GUID is written as its raw octets.
 * Strings, octet sequences and string sequences get a 32-bit count followed by their contents,
 * with no terminator or padding. A QoS kind takes one octet, and a duration takes its whole
 * seconds as a 32-bit word. Publication and subscription samples share a common head, and a topic
 * sample's key is hashed from its topic and type names. Nothing is rolled back on failure, so the
 * output keeps whatever was appended before the failing field.
 */
#include "trellic/dcps/builtin/builtin_topics.hpp"

#include <array>
#include <limits>
#include <string_view>
#include <utility>

#include "trellic/dcps/builtin/instance_handle.hpp"
#include "trellic/foundation/endian.hpp"

namespace trellic_dcps::builtin_topics {

namespace {

using dds_type::EncodeError;
using trellic_foundation::endian::append_le;

// Every length prefix is 32 bits, so longer strings, byte runs or sequences are refused rather
// than truncated.
constexpr std::uint64_t kMaxLength = std::numeric_limits<std::uint32_t>::max();

std::unexpected<EncodeError> fail(const char* text) { return std::unexpected(EncodeError{text}); }

void append_guid(const Guid& guid, std::vector<std::uint8_t>& output) {
  const auto octets = guid.to_bytes();
  output.insert(output.end(), octets.begin(), octets.end());
}

// A length word followed by the characters, with no terminating zero: "abc" gives 03 00 00 00 61
// 62 63. An empty string gives four zero octets.
EncodeResult append_text(std::string_view text, std::vector<std::uint8_t>& output) {
  if (text.size() > kMaxLength) return fail("builtin-topic string > 4 GiB");
  append_le(output, static_cast<std::uint32_t>(text.size()));
  output.insert(output.end(), text.begin(), text.end());
  return {};
}

// Same layout as append_text but for raw octets; empty user data still writes a zero length word.
EncodeResult append_octets(std::span<const std::uint8_t> octets, std::vector<std::uint8_t>& output) {
  if (octets.size() > kMaxLength) return fail("builtin-topic bytes > 4 GiB");
  append_le(output, static_cast<std::uint32_t>(octets.size()));
  output.insert(output.end(), octets.begin(), octets.end());
  return {};
}

// The low 8 bits of the kind's wire value.
template <typename Kind>
void append_kind(Kind kind, std::vector<std::uint8_t>& output) {
  output.push_back(static_cast<std::uint8_t>(std::to_underlying(kind)));
}

// The two keys, the two names and the three kinds that lead every endpoint
// sample.
template <typename Sample>
EncodeResult append_endpoint_head(const Sample& sample, std::vector<std::uint8_t>& output) {
  // The field order here is the encoding itself: key, participant key, topic name, type name, then
  // durability, reliability and ownership.
  append_guid(sample.key, output);
  append_guid(sample.participant_key, output);
  if (auto ok = append_text(sample.topic_name, output); !ok) return ok;
  if (auto ok = append_text(sample.type_name, output); !ok) return ok;
  append_kind(sample.qos.durability, output);
  append_kind(sample.qos.reliability.kind, output);
  append_kind(sample.qos.ownership, output);
  return {};
}

// The topic's key: FNV-1a 64 of the topic name, the same hash continued over
// the type name, both little endian, read as a GUID.
Guid topic_key(std::string_view topic_name, std::string_view type_name) {
  // Views the characters as octets so that the hash reads the string's bytes as they are.
  const auto as_octets = [](std::string_view text) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  };
  const std::uint64_t h1 = instance_handle::fnv1a_64(as_octets(topic_name));
  // Seeding the second hash with the first makes the key's second half depend on both names, so
  // one type name under two topic names yields two different keys.
  const std::uint64_t h2 = instance_handle::fnv1a_64(as_octets(type_name), h1);
  std::array<std::uint8_t, 16> octets{};
  // The first hash fills octets 0–7 and the second fills octets 8–15, each little endian.
  trellic_foundation::endian::store(octets.data(), h1, true);
  trellic_foundation::endian::store(octets.data() + 8, h2, true);
  return Guid::from_bytes(octets.data());
}

// Only the seconds field is written, cast to 32 bits; the fraction is dropped, so 5 s plus any
// fraction encodes as 05 00 00 00.
void append_seconds_word(trellic_rtps::duration::Duration duration, std::vector<std::uint8_t>& output) {
  append_le(output, static_cast<std::uint32_t>(duration.seconds));
}

}  // namespace

// The sequence count comes first, then each string in its own length-prefixed form; an empty
// sequence is just four zero octets.
EncodeResult encode_string_seq_le(std::span<const std::string> texts, std::vector<std::uint8_t>& output) {
  if (texts.size() > kMaxLength) return fail("builtin-topic seq len > 4 GiB");
  append_le(output, static_cast<std::uint32_t>(texts.size()));
  for (const auto& text : texts) {
    if (auto ok = append_text(text, output); !ok) return ok;
  }
  return {};
}

// The participant GUID followed by the length-prefixed user data.
EncodeResult ParticipantBuiltinTopicData::encode(std::vector<std::uint8_t>& output) const {
  append_guid(key, output);
  return append_octets(user_data, output);
}

// The key depends only on the topic and type names, so a publication and a subscription on the
// same topic and type produce the same topic key.
TopicBuiltinTopicData TopicBuiltinTopicData::from_publication(
    const trellic_rtps::publication_data::PublicationBuiltinTopicData& publication) {
  return {topic_key(publication.topic_name, publication.type_name), publication.topic_name, publication.type_name,
          publication.qos.durability, publication.qos.reliability.kind};
}

TopicBuiltinTopicData TopicBuiltinTopicData::from_subscription(
    const trellic_rtps::subscription_data::SubscriptionBuiltinTopicData& subscription) {
  return {topic_key(subscription.topic_name, subscription.type_name), subscription.topic_name, subscription.type_name,
          subscription.qos.durability, subscription.qos.reliability.kind};
}

EncodeResult TopicBuiltinTopicData::encode(std::vector<std::uint8_t>& output) const {
  append_guid(key, output);
  if (auto ok = append_text(name, output); !ok) return ok;
  if (auto ok = append_text(type_name, output); !ok) return ok;
  append_kind(durability, output);
  append_kind(reliability, output);
  return {};
}

PublicationBuiltinTopicData PublicationBuiltinTopicData::from_wire(
    const trellic_rtps::publication_data::PublicationBuiltinTopicData& publication) {
  return {publication.endpoint_guid, publication.participant_guid, publication.topic_name, publication.type_name,
          publication.qos};
}

// The shared head, then ownership strength, then lease duration, deadline and lifespan in seconds,
// then the partition names.
EncodeResult PublicationBuiltinTopicData::encode(std::vector<std::uint8_t>& output) const {
  if (auto ok = append_endpoint_head(*this, output); !ok) return ok;
  append_le(output, qos.ownership_strength);
  append_seconds_word(qos.liveliness.lease_duration, output);
  append_seconds_word(qos.deadline, output);
  append_seconds_word(qos.lifespan, output);
  return encode_string_seq_le(qos.partition, output);
}

SubscriptionBuiltinTopicData SubscriptionBuiltinTopicData::from_wire(
    const trellic_rtps::subscription_data::SubscriptionBuiltinTopicData& subscription) {
  return {subscription.endpoint_guid, subscription.participant_guid, subscription.topic_name, subscription.type_name,
          subscription.qos};
}

// The same head as a publication but with no ownership strength and no lifespan: lease duration,
// deadline, then partitions.
EncodeResult SubscriptionBuiltinTopicData::encode(std::vector<std::uint8_t>& output) const {
  if (auto ok = append_endpoint_head(*this, output); !ok) return ok;
  append_seconds_word(qos.liveliness.lease_duration, output);
  append_seconds_word(qos.deadline, output);
  return encode_string_seq_le(qos.partition, output);
}

}  // namespace trellic_dcps::builtin_topics
