/*
 * Helpers that write typed values into a parameter list and read them back. Each push_ function
 * encodes little-endian, while the decoders take the byte order the list was read with. Readers
 * look up the first entry with the given id through find. They report a missing entry or a bad
 * value as nullopt, an empty result or a null pointer, not as an error.
 */
#include "trellic/rtps/wire/parameter_values.hpp"

#include <algorithm>

#include "trellic/foundation/endian.hpp"
#include "trellic/rtps/wire/value_codecs.hpp"

namespace trellic_rtps::parameter_values {

namespace endian = trellic_foundation::endian;
namespace codecs = publication_data;
using wire_types::Locator;

namespace {

// Accepts only a value of exactly the locator size, from a little-endian list, whose kind
// is_accepted_locator_kind allows; a big-endian list therefore never yields a locator.
std::optional<Locator> locator_of(const std::vector<std::uint8_t>& value, bool little_endian) {
  if (value.size() != wire_types::kLocatorSize || !little_endian) return std::nullopt;
  const auto locator = Locator::from_bytes(value.data(), true);
  if (!wire_types::is_accepted_locator_kind(locator.kind)) return std::nullopt;
  return locator;
}

}  // namespace

// Writes each word as four little-endian octets in order, so three values give a 12-octet value.
void push_u32s(ParameterList& list, std::uint16_t pid, std::span<const std::uint32_t> values) {
  std::vector<std::uint8_t> value;
  value.reserve(4 * values.size());
  for (std::uint32_t v : values) endian::append_le(value, v);
  list.push(pid, std::move(value));
}

void push_u32s(ParameterList& list, std::uint16_t pid, std::initializer_list<std::uint32_t> values) {
  push_u32s(list, pid, std::span<const std::uint32_t>(values.begin(), values.size()));
}

// Eight octets: seconds cast to u32, then the fraction.
void push_duration(ParameterList& list, std::uint16_t pid, duration::Duration duration) {
  push_u32s(list, pid, {static_cast<std::uint32_t>(duration.seconds), duration.fraction});
}

void push_guid(ParameterList& list, std::uint16_t pid, const Guid& guid) {
  const auto bytes = guid.to_bytes();
  list.push(pid, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

std::expected<void, WireError> push_string(ParameterList& list, std::uint16_t pid, std::string_view text) {
  auto value = codecs::encode_cdr_string_le(text);
  if (!value) return std::unexpected(value.error());
  list.push(pid, std::move(*value));
  return {};
}

std::expected<void, WireError> push_string_list(ParameterList& list, std::uint16_t pid,
                                                std::span<const std::string> texts) {
  auto value = codecs::encode_partition_le(texts);
  if (!value) return std::unexpected(value.error());
  list.push(pid, std::move(*value));
  return {};
}

std::expected<void, WireError> push_octet_seq(ParameterList& list, std::uint16_t pid,
                                              std::span<const std::uint8_t> octets) {
  auto value = codecs::encode_octet_seq_le(octets);
  if (!value) return std::unexpected(value.error());
  list.push(pid, std::move(*value));
  return {};
}

// Returns the value of the first entry with pid only if it has at least size octets; otherwise, or
// when the entry is missing, null.
const std::vector<std::uint8_t>* value_at_least(const ParameterList& list, std::uint16_t pid, std::size_t size) {
  const auto* parameter = list.find(pid);
  return parameter != nullptr && parameter->value.size() >= size ? &parameter->value : nullptr;
}

const std::vector<std::uint8_t>* value_exactly(const ParameterList& list, std::uint16_t pid, std::size_t size) {
  const auto* parameter = list.find(pid);
  return parameter != nullptr && parameter->value.size() == size ? &parameter->value : nullptr;
}

// Reads the index-th 4-octet word without a bounds check, so the caller must first make sure of 4
// * (index + 1) octets, for example through value_at_least.
std::uint32_t u32_at(const std::vector<std::uint8_t>& value, std::size_t index, bool little_endian) {
  return endian::load<std::uint32_t>(value.data() + 4 * index, little_endian);
}

std::optional<Guid> decode_exact_guid(const ParameterList& list, std::uint16_t pid) {
  const auto* value = value_exactly(list, pid, 16);
  if (value == nullptr) return std::nullopt;
  return Guid::from_bytes(value->data());
}

// Returns a copy, which outlives later changes to the list.
std::optional<std::vector<std::uint8_t>> whole_value(const ParameterList& list, std::uint16_t pid) {
  const auto* parameter = list.find(pid);
  if (parameter == nullptr) return std::nullopt;
  return parameter->value;
}

// A missing entry and one that fails to decode both give nullopt.
std::optional<std::string> decode_optional_string(const ParameterList& list, std::uint16_t pid, bool little_endian) {
  const auto* parameter = list.find(pid);
  if (parameter == nullptr) return std::nullopt;
  auto text = codecs::decode_cdr_string(parameter->value, little_endian);
  if (!text) return std::nullopt;
  return std::move(*text);
}

std::optional<std::vector<std::string>> decode_string_list(const ParameterList& list, std::uint16_t pid,
                                                           bool little_endian) {
  const auto* parameter = list.find(pid);
  if (parameter == nullptr) return std::nullopt;
  return codecs::decode_partition(parameter->value, little_endian);
}

// Missing and undecodable entries both yield an empty vector.
std::vector<std::uint8_t> decode_octet_seq_or_empty(const ParameterList& list, std::uint16_t pid, bool little_endian) {
  const auto* parameter = list.find(pid);
  if (parameter == nullptr) return {};
  return codecs::decode_octet_seq(parameter->value, little_endian).value_or(std::vector<std::uint8_t>{});
}

std::optional<Locator> decode_locator(const ParameterList& list, std::uint16_t pid, bool little_endian) {
  const auto* parameter = list.find(pid);
  return parameter == nullptr ? std::nullopt : locator_of(parameter->value, little_endian);
}

// Walks every entry in list order and keeps valid locators whose id is in pids until max are kept.
// Entries that locator_of rejects are skipped and do not count. With max 0 the result is empty.
std::vector<Locator> decode_every_locator(const ParameterList& list, std::initializer_list<std::uint16_t> pids,
                                          bool little_endian, std::size_t max) {
  std::vector<Locator> locators;
  for (const auto& parameter : list.parameters()) {
    if (locators.size() >= max) break;
    if (std::find(pids.begin(), pids.end(), parameter.pid) == pids.end()) continue;
    if (auto locator = locator_of(parameter.value, little_endian)) locators.push_back(*locator);
  }
  return locators;
}

}  // namespace trellic_rtps::parameter_values
