/*
 * Encodes and decodes a subscription's discovery record as a PL_CDR parameter list. Encoding
 * pushes the shared identity and QoS parameters, then the optional type information and content
 * filter property, then the optional identity, type identifier and data representation, and
 * encodes the list little-endian. Decoding reads the list in whichever byte order it declares,
 * fills the fields shared with other endpoints, and then reads the content filter and type
 * identifier parameters. A content filter value is four CDR strings followed by the expression
 * parameters, which are encoded as a partition.
 */
#include "trellic/rtps/discovery_data/subscription_data.hpp"

#include "trellic/foundation/endian.hpp"
#include "wire/padding.hpp"
#include "trellic/rtps/wire/parameter_ids.hpp"
#include "trellic/rtps/wire/parameter_list.hpp"
#include "trellic/rtps/wire/pl_cdr.hpp"
#include "trellic/rtps/wire/value_codecs.hpp"

namespace trellic_rtps::subscription_data {

using namespace parameter_ids;
using parameter_list::ParameterList;
namespace codecs = publication_data;

// Concatenates the four strings in a fixed order and then the parameter sequence, the same order
// the decoder reads them back in. An encoding error in any string fails the whole property.
std::expected<std::vector<std::uint8_t>, WireError> encode_content_filter_property_le(
    const ContentFilterProperty& filter) {
  std::vector<std::uint8_t> out;
  for (const std::string* text : {&filter.content_filtered_topic_name, &filter.related_topic_name,
                                  &filter.filter_class_name, &filter.filter_expression}) {
    auto encoded = codecs::encode_cdr_string_le(*text);
    if (!encoded) return std::unexpected(encoded.error());
    out.insert(out.end(), encoded->begin(), encoded->end());
  }
  auto parameters = codecs::encode_partition_le(filter.expression_parameters);
  if (!parameters) return std::unexpected(parameters.error());
  out.insert(out.end(), parameters->begin(), parameters->end());
  return out;
}

std::optional<ContentFilterProperty> decode_content_filter_property(std::span<const std::uint8_t> bytes,
                                                                    bool little_endian) {
  ContentFilterProperty filter;
  std::size_t o = 0;
  for (std::string* text : {&filter.content_filtered_topic_name, &filter.related_topic_name,
                            &filter.filter_class_name, &filter.filter_expression}) {
    // Each string starts with a 4-byte length, so the remaining bytes are checked before loading
    // it. This keeps o from passing bytes.size().
    if (bytes.size() - o < 4) return std::nullopt;
    const std::uint32_t length = trellic_foundation::endian::load<std::uint32_t>(bytes.data() + o, little_endian);
    // The length counts the bytes after the prefix. The earlier check guarantees size - o >= 4, so
    // this subtraction cannot wrap.
    if (bytes.size() - o - 4 < length) return std::nullopt;
    auto decoded = codecs::decode_cdr_string(bytes.subspan(o, std::size_t{length} + 4), little_endian);
    if (!decoded) return std::nullopt;
    *text = std::move(*decoded);
    // Strings are padded to four octets: a length of 6 spans 10 bytes and rounds to 12. The min
    // lets a last string without its padding move o to the end and no further.
    const std::size_t padded = padding::round_up_4(std::size_t{length} + 4);
    o += std::min(padded, bytes.size() - o);
  }
  // Whatever follows the fourth string holds the expression parameters. If they fail to decode,
  // the whole property is rejected.
  auto parameters = codecs::decode_partition(bytes.subspan(o), little_endian);
  if (!parameters) return std::nullopt;
  filter.expression_parameters = std::move(*parameters);
  return filter;
}

std::expected<std::vector<std::uint8_t>, WireError> SubscriptionBuiltinTopicData::to_pl_cdr_le() const {
  ParameterList list;
  if (auto ok = endpoint_data::push_identity(list, *this); !ok) return std::unexpected(ok.error());
  if (auto ok = endpoint_data::push_qos(list, qos, endpoint_data::Announcer::Reader); !ok) {
    return std::unexpected(ok.error());
  }
  // Parameters are written in push order, so this sequence fixes their order on the wire.
  if (type_information) list.push(PID_TYPE_INFORMATION, *type_information);
  if (content_filter) {
    auto value = encode_content_filter_property_le(*content_filter);
    if (!value) return std::unexpected(value.error());
    list.push(PID_CONTENT_FILTER_PROPERTY, std::move(*value));
  }
  if (auto ok = endpoint_data::push_optional_identity(list, *this); !ok) return std::unexpected(ok.error());
  if (auto ok = endpoint_data::push_type_identifier(list, type_identifier); !ok) return std::unexpected(ok.error());
  // An empty data representation list is left out of the message entirely.
  if (!data_representation.empty()) {
    if (auto ok = endpoint_data::push_data_representation(list, data_representation); !ok) {
      return std::unexpected(ok.error());
    }
  }
  return pl_cdr::encode_le(list);
}

std::expected<SubscriptionBuiltinTopicData, WireError> SubscriptionBuiltinTopicData::from_pl_cdr_le(
    std::span<const std::uint8_t> bytes, const wire_types::VendorId& sender_vendor) {
  auto decoded = pl_cdr::decode(bytes);
  if (!decoded) return std::unexpected(decoded.error());
  const ParameterList& list = decoded->list;
  const bool little_endian = decoded->little_endian;
  SubscriptionBuiltinTopicData record;
  if (auto ok = endpoint_data::decode_shared_fields(list, little_endian, endpoint_data::Announcer::Reader, record);
      !ok) {
    return std::unexpected(ok.error());
  }
  // A malformed content filter property leaves content_filter empty and does not fail the record.
  if (const auto* parameter = list.find(PID_CONTENT_FILTER_PROPERTY)) {
    record.content_filter = decode_content_filter_property(parameter->value, little_endian);
  }
  // A type identifier that does not decode falls back to a default-constructed one, and the record
  // is still returned.
  record.type_identifier = endpoint_data::decode_type_identifier(list, sender_vendor).value_or(
      trellic_types::type_identifier::TypeIdentifier{});
  return record;
}

}  // namespace trellic_rtps::subscription_data
