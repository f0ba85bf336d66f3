#pragma once

// RTPS parameter lists: (id, length, value) entries closed by PID_SENTINEL.

#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "trellic/rtps/wire/wire_error.hpp"

namespace trellic_rtps::parameter_list {

inline constexpr std::uint16_t PID_SENTINEL = 0x0001;
// Skipped on reading: neither stored nor counted.
inline constexpr std::uint16_t kPidIgnored = 0x3F03;
inline constexpr std::size_t MAX_PARAMETERS = 4096;
// Largest value whose padded length fits the 16-bit length field.
inline constexpr std::size_t kMaxParameterValue = 65532;

struct Parameter {
  std::uint16_t pid = 0;
  std::vector<std::uint8_t> value;  // on the read path including the padding the length covered

  friend bool operator==(const Parameter&, const Parameter&) = default;
};

class ParameterList {
 public:
  void push(Parameter parameter) { parameters_.push_back(std::move(parameter)); }
  void push(std::uint16_t pid, std::vector<std::uint8_t> value) { parameters_.push_back({pid, std::move(value)}); }

  // Serialises the list, sentinel included. Fails with Malformed "parameter
  // value exceeds 65532 octets" instead of writing a wrapped length.
  std::expected<std::vector<std::uint8_t>, WireError> to_bytes(bool little_endian) const;

  // The list and the offset just past the sentinel; octets after it are not read.
  static std::expected<std::pair<ParameterList, std::size_t>, WireError> from_bytes(
      std::span<const std::uint8_t> bytes, bool little_endian);

  // Fails on a must-understand, non-vendor id outside the known set.
  static std::expected<void, WireError> validate_must_understand_in_data_pipeline(
      std::span<const Parameter> parameters);
  std::expected<void, WireError> validate_must_understand_in_data_pipeline() const {
    return validate_must_understand_in_data_pipeline(parameters_);
  }

  // The first parameter with this id, or null.
  const Parameter* find(std::uint16_t pid) const;

  const std::vector<Parameter>& parameters() const { return parameters_; }
  std::size_t size() const { return parameters_.size(); }
  bool empty() const { return parameters_.empty(); }

  friend bool operator==(const ParameterList&, const ParameterList&) = default;

 private:
  std::vector<Parameter> parameters_;
};

}  // namespace trellic_rtps::parameter_list
